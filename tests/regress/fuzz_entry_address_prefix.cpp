// The address prefix fuzz target's entry, built into the replay program unchanged.
#include "fuzz/address_prefix_entry.cpp"
