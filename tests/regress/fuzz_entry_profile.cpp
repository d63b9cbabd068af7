// The profile fuzz target's entry, built into the replay program unchanged.
#include "fuzz/profile_entry.cpp"
