// The participants seen in this run, for the operator: one entry per name and address,
// with the User-Agent, when it was first and last seen and how many lines it posted.
// Bounded: past kLimit entries the one seen least recently goes. Workers note entries
// and posts; any thread lists them, copying under the participants lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread_safety.h"

struct ParticipantInfo {
    std::string name;       // as decoded (Shift_JIS bytes), at most 1023 bytes
    std::string address;    // as the Entry record names it
    std::string userAgent;  // the newest request's, at most 1023 bytes; empty when none came
    std::time_t firstSeen = 0;
    std::time_t lastSeen = 0;
    long linesPosted = 0;
};

// The entries are reachable only through the functions below.
struct Participants {
    static constexpr std::size_t kLimit = 200;

private:
    struct Entry {
        ParticipantInfo info;
        std::uint64_t touched;  // the order of the last sighting, newest highest
    };
    friend void NoteParticipant(Participants& participants, std::string_view name,
                                const char* address, const char* userAgent, std::time_t when,
                                bool posted);
    friend std::vector<ParticipantInfo> ListParticipants(Participants& participants);
    friend std::uint64_t ParticipantsVersion(Participants& participants);
    friend void RestoreParticipants(Participants& participants,
                                    const std::vector<ParticipantInfo>& list);

    Mutex lock;  // the participants lock
    std::vector<Entry> entries GUARDED_BY(lock);
    std::uint64_t version GUARDED_BY(lock) = 0;  // one more at every change
};

// Notes a sighting of (name, address) at `when`: an entry (`posted` false) or a line
// posted. A new pair is added, dropping the least recently seen one at the bound.
// `userAgent` null leaves the one known.
void NoteParticipant(Participants& participants, std::string_view name, const char* address,
                     const char* userAgent, std::time_t when, bool posted);

// Every entry, the most recently seen first.
std::vector<ParticipantInfo> ListParticipants(Participants& participants);

// A number that changes whenever the entries do; read it before listing them.
std::uint64_t ParticipantsVersion(Participants& participants);

// The entries become `list` (the most recently seen first, as ListParticipants gives
// them; past kLimit the rest are left out), as a start that takes over the previous
// process's room does. The version changes.
void RestoreParticipants(Participants& participants, const std::vector<ParticipantInfo>& list);
