// The operator reply fuzz target's entry, built into the replay program unchanged.
#include "fuzz/operator_reply_entry.cpp"
