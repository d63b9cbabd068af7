// The request_reader fuzz target's entry, built into the replay program unchanged.
#include "fuzz/request_reader_entry.cpp"
