// The operator's actions on the room, shared by the window and kestavord's commands:
// removing lines from the ring, refusing and allowing addresses, each refusal kept in the
// refusal file across starts. Each action that is done raises one System record naming
// what was done, to what, and by whom (`actor`: "window", or "user NAME (uid N)"). Results and reasons are return values, their texts Shift_JIS as
// the records are. Any thread; the ring, the participants and the rules lock themselves,
// and the refusal file is written by one action at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Room;

struct ModerationResult {
    bool done = false;
    // Why it was not done; when done, empty, or what went wrong beside it (the refusal
    // file that could not be written, with the system's reason).
    std::string reason;
};

// Removes the ring line `id`.
ModerationResult RemoveLine(Room& room, std::uint64_t id, const char* actor);

// Removes every ring line whose address lies in `address` (an address or a prefix).
ModerationResult RemoveLinesFrom(Room& room, const char* address, const char* actor);

// Refuses `address` (an IPv4 or IPv6 address, or ADDRESS/BITS) and adds it to the
// refusal file. Not done when it is no address, already refused, or the rules are full.
ModerationResult RefuseAddress(Room& room, const char* address, const char* actor);

// Allows `address` again: removes exactly that rule, from the rules and the file.
ModerationResult AllowAddress(Room& room, const char* address, const char* actor);

// Whether the actions take `address` as an address or prefix; when not, `why` is the
// reason they would give (Shift_JIS), so that a command line can refuse it first.
bool IsAddressOperand(const char* address, std::string& why);

// The rules in force, as text ("203.0.113.0/24", "2001:db8::5"), oldest first.
std::vector<std::string> ListRefusals(Room& room);
