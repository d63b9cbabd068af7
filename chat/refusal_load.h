// The refusals' load from the RefusalFile setting, called by every start and reset on the
// control thread before the room takes connections. What cannot be read or kept is said
// in System records naming the file; what can still applies.
#pragma once

struct Room;

// At every start and reset: the rules become those of the RefusalFile setting, each
// prefix once. A missing file is no rule; one that cannot be read (a directory, a FIFO,
// never waited for), a missing folder, a broken line or rules past the bound are each
// said in a System record naming the file, and the rest still apply.
void LoadRefusals(Room& room);
