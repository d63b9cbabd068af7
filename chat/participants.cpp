#include "chat/participants.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chat/form_fields.h"
#include "platform/shift_jis.h"

namespace {

constexpr std::size_t kTextLimit = 1023;

std::string Cut(std::string_view text) {
    return std::string(text.substr(0, CutAtCharacter(text, kTextLimit)));
}

}  // namespace

void NoteParticipant(Participants& participants, std::string_view name, const char* address,
                     const char* userAgent, std::time_t when, bool posted) {
    // The texts are made before the lock is taken, so that it is held only to move them in.
    ParticipantInfo seen{Cut(name), address ? address : "",
                         userAgent ? Cut(AgentOf(userAgent)) : std::string(), when, when, posted ? 1 : 0};
    MutexLock hold(participants.lock);
    std::vector<Participants::Entry>& entries = participants.entries;
    const std::uint64_t touched = ++participants.version;
    for (Participants::Entry& entry : entries) {
        if (entry.info.name != seen.name || entry.info.address != seen.address) continue;
        entry.info.lastSeen = when;
        entry.info.linesPosted += seen.linesPosted;
        if (userAgent) entry.info.userAgent = std::move(seen.userAgent);
        entry.touched = touched;
        return;
    }
    if (entries.size() >= Participants::kLimit) {
        auto oldest = std::min_element(entries.begin(), entries.end(),
                                       [](const auto& a, const auto& b) { return a.touched < b.touched; });
        *oldest = {std::move(seen), touched};
        return;
    }
    if (entries.capacity() == 0) entries.reserve(Participants::kLimit);
    entries.push_back({std::move(seen), touched});
}

std::vector<ParticipantInfo> ListParticipants(Participants& participants) {
    std::vector<std::pair<std::uint64_t, ParticipantInfo>> copied;
    {
        MutexLock hold(participants.lock);
        copied.reserve(participants.entries.size());
        for (const Participants::Entry& entry : participants.entries)
            copied.emplace_back(entry.touched, entry.info);
    }
    std::sort(copied.begin(), copied.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ParticipantInfo> list;
    list.reserve(copied.size());
    for (auto& entry : copied) list.push_back(std::move(entry.second));
    return list;
}

std::uint64_t ParticipantsVersion(Participants& participants) {
    MutexLock hold(participants.lock);
    return participants.version;
}

void RestoreParticipants(Participants& participants, const std::vector<ParticipantInfo>& list) {
    const std::size_t count = std::min(list.size(), Participants::kLimit);
    MutexLock hold(participants.lock);
    participants.entries.clear();
    participants.entries.reserve(Participants::kLimit);
    // The newest is touched last, so that it sorts first and goes last at the bound.
    for (std::size_t i = count; i-- > 0;) {
        ParticipantInfo info = list[i];
        info.name = Cut(info.name);
        info.userAgent = Cut(info.userAgent);
        participants.entries.push_back({std::move(info), ++participants.version});
    }
    ++participants.version;
}
