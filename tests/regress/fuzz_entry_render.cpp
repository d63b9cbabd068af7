// The render fuzz target's entry, built into the replay program unchanged.
#include "fuzz/render_entry.cpp"
