// The records name the line or rule and the actor; a name in a record goes through the
// log's own conversion, as the Entry record's does.
#include "chat/moderation.h"

#include <errno.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>

#include "chat/message_ring.h"
#include "chat/moderation_texts.h"
#include "chat/refusal_file.h"
#include "chat/refusal_file_lock.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "platform/address_prefix.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/format.h"
#include "platform/thread_safety.h"

namespace {

ModerationResult NotDone(std::string reason) { return {false, std::move(reason)}; }

// The address or prefix an action names; false, with the result that says why it is none.
bool ReadPrefix(const char* address, AddressPrefix& prefix, ModerationResult& none) {
    AddressPrefix read;
    const PrefixRead result = ReadAddressPrefix(address ? address : "", read);
    if (result == PrefixRead::Read) {
        prefix = read;
        return true;
    }
    none = NotDone(NoRuleReason(address ? address : "", result, read));
    return false;
}

// Edits the refusal file with `edit`; empty, or the reason it could not.
std::string EditRefusalFile(Room& room, const std::function<std::string(std::string)>& edit) {
    const std::shared_ptr<const std::string> path = room.settings->refusalFile.Get();
    FileEdit result;
    try {
        result = EditWholeFile(*path, edit);
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
    }
    if (result.error == 0) return {};
    const std::string file = HeldTextForRecord(result.file);
    return FormattedString(kFileUnwritten, {file.c_str(), ErrorText(result.error).c_str()});
}

// The record of a rule change, with the file's failure when there was one.
ModerationResult RuleChanged(Room& room, const char* format, const AddressPrefix& prefix,
                             const char* actor, std::string fileFailure) {
    const std::string rule = PrefixText(prefix);
    std::string record = FormattedString(format, {rule.c_str(), actor});
    if (!fileFailure.empty()) record += " (" + fileFailure + ")";
    LogEvent(*room.log, LogKind::System, "%s", {record.c_str()});
    return {true, std::move(fileFailure)};
}

}  // namespace

bool IsAddressOperand(const char* address, std::string& why) {
    AddressPrefix prefix;
    ModerationResult none;
    if (ReadPrefix(address, prefix, none)) return true;
    why = std::move(none.reason);
    return false;
}

ModerationResult RemoveLine(Room& room, std::uint64_t id, const char* actor) {
    const std::string number = std::to_string(id);
    RingLineInfo removed;
    if (!RemoveRingLine(*room.ring, id, &removed))
        return NotDone(FormattedString(kNoSuchLine, {number.c_str()}));
    NoteRoomChanged(room);
    const RecordText name(removed.name);
    LogEvent(*room.log, LogKind::System, kLineRemoved,
             {number.c_str(), removed.address.c_str(), actor, name.text});
    return {true, {}};
}

ModerationResult RemoveLinesFrom(Room& room, const char* address, const char* actor) {
    AddressPrefix prefix;
    ModerationResult none;
    if (!ReadPrefix(address, prefix, none)) return none;
    const std::string rule = PrefixText(prefix);
    const int removed = RemoveRingLinesFrom(*room.ring, prefix);
    if (removed == 0) return NotDone(FormattedString(kNoLinesFrom, {rule.c_str()}));
    NoteRoomChanged(room);
    LogEvent(*room.log, LogKind::System, kLinesRemoved, {rule.c_str(), removed, actor});
    return {true, {}};
}

ModerationResult RefuseAddress(Room& room, const char* address, const char* actor) {
    AddressPrefix prefix;
    ModerationResult none;
    if (!ReadPrefix(address, prefix, none)) return none;
    MutexLock hold(RefusalFileLock());
    switch (AddRefusal(*room.refusals, prefix)) {
        case RefusalChange::Already:
            return NotDone(FormattedString(kAlreadyRefused, {PrefixText(prefix).c_str()}));
        case RefusalChange::Full:
            return NotDone(FormattedString(kRulesFull, {static_cast<int>(Refusals::kLimit)}));
        case RefusalChange::Changed: break;
    }
    std::string failure = EditRefusalFile(
        room, [&](std::string bytes) { return WithRefusalAdded(bytes, prefix); });
    return RuleChanged(room, kRefused, prefix, actor, std::move(failure));
}

ModerationResult AllowAddress(Room& room, const char* address, const char* actor) {
    AddressPrefix prefix;
    ModerationResult none;
    if (!ReadPrefix(address, prefix, none)) return none;
    MutexLock hold(RefusalFileLock());
    if (RemoveRefusal(*room.refusals, prefix) != RefusalChange::Changed)
        return NotDone(FormattedString(kNotRefused, {PrefixText(prefix).c_str()}));
    std::string failure = EditRefusalFile(
        room, [&](std::string bytes) { return WithRefusalRemoved(bytes, prefix); });
    return RuleChanged(room, kAllowed, prefix, actor, std::move(failure));
}

std::vector<std::string> ListRefusals(Room& room) {
    std::vector<std::string> texts;
    for (const AddressPrefix& prefix : ListRefusalPrefixes(*room.refusals))
        texts.push_back(PrefixText(prefix));
    return texts;
}

