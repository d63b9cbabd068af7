// The room image fuzz target's entry, built into the replay program unchanged.
#include "fuzz/room_image_entry.cpp"
