// The refusal file fuzz target's entry, built into the replay program unchanged.
#include "fuzz/refusal_file_entry.cpp"
