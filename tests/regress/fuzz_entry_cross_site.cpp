// The cross site fuzz target's entry, built into the replay program unchanged.
#include "fuzz/cross_site_entry.cpp"
