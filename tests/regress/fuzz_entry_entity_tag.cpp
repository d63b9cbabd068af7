// The entity tag fuzz target's entry, built into the replay program unchanged.
#include "fuzz/entity_tag_entry.cpp"
