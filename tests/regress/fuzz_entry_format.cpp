// The format fuzz target's entry, built into the replay program unchanged.
#include "fuzz/format_entry.cpp"
