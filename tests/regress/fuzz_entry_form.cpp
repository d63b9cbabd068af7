// The form fuzz target's entry, built into the replay program unchanged.
#include "fuzz/form_entry.cpp"
