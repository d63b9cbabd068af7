// The refusals' load from the RefusalFile setting, called by every start and reset on the
// control thread before the room takes connections. What cannot be read or kept is said
// in System records naming the file; what can still applies.
#pragma once

#include <string>
#include <vector>

#include "chat/refusal_file.h"

struct Room;

struct RefusalFileRead {
    RefusalFileRules rules;
    std::vector<std::string> records;  // the System records a load logs, code page 932
};

// The read alone, for LoadRefusals and for `kestavord --check`: it takes no lock, never
// waits on a FIFO and writes nothing. Any thread.
RefusalFileRead ReadRefusalFile(const std::string& path);

// At every start and reset: the rules become those of the RefusalFile setting, each
// prefix once. A missing file is no rule; one that cannot be read (a directory, a FIFO,
// never waited for), a missing folder, a broken line or rules past the bound are each
// said in a System record naming the file, and the rest still apply.
void LoadRefusals(Room& room);
