// The records name the line or rule and the actor; a name in a record goes through the
// log's own conversion, as the Entry record's does.
#include "chat/moderation.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>

#include "chat/message_ring.h"
#include "chat/refusal_file.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "eventlog/log_text.h"
#include "platform/address_prefix.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/format.h"
#include "platform/thread_safety.h"

namespace {

// "[管理] 行 %s (%s) を削除しました 操作: %s 名前: %s": the participant's name last, after
// every word of the record's own, so that no name can read as the record's words.
constexpr const char* kLineRemoved =
    "[\x8A\xC7\x97\x9D] \x8D\x73 %s (%s) \x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD "
    "\x91\x80\x8D\xEC: %s \x96\xBC\x91\x4F: %s";
// "[管理] %s の行を %d 行削除しました 操作: %s"
constexpr const char* kLinesRemoved =
    "[\x8A\xC7\x97\x9D] %s \x82\xCC\x8Ds\x82\xF0 %d \x8Ds\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD \x91\x80\x8D\xEC: %s";
// "[管理] %s を拒否しました 操作: %s"
constexpr const char* kRefused =
    "[\x8A\xC7\x97\x9D] %s \x82\xF0\x8B\x91\x94\xDB\x82\xB5\x82\xDC\x82\xB5\x82\xBD \x91\x80\x8D\xEC: %s";
// "[管理] %s の拒否を解除しました 操作: %s"
constexpr const char* kAllowed =
    "[\x8A\xC7\x97\x9D] %s \x82\xCC\x8B\x91\x94\xDB\x82\xF0\x89\xF0\x8F\x9C\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD \x91\x80\x8D\xEC: %s";
// "拒否リスト %s に書き込めません: %s"
constexpr const char* kFileUnwritten =
    "\x8B\x91\x94\xDB\x83\x8A\x83X\x83g %s \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1: %s";
// "[拒否] %s の入室を断りました (規則 %s、1 分に 1 件まで記録)"
constexpr const char* kEntryTurnedAway =
    "[\x8B\x91\x94\xDB] %s \x82\xCC\x93\xFC\x8E\xBA\x82\xF0\x92" "f\x82\xE8\x82\xDC\x82\xB5\x82\xBD "
    "(\x8BK\x91\xA5 %s\x81" "A1 \x95\xAA\x82\xC9 1 \x8C\x8F\x82\xDC\x82\xC5\x8BL\x98^)";
// "[拒否] %s の発言を断りました (規則 %s、1 分に 1 件まで記録)"
constexpr const char* kPostTurnedAway =
    "[\x8B\x91\x94\xDB] %s \x82\xCC\x94\xAD\x8C\xBE\x82\xF0\x92" "f\x82\xE8\x82\xDC\x82\xB5\x82\xBD "
    "(\x8BK\x91\xA5 %s\x81" "A1 \x95\xAA\x82\xC9 1 \x8C\x8F\x82\xDC\x82\xC5\x8BL\x98^)";
// "拒否リスト %s の %d 行目はアドレスでもプレフィックスでもないので読み飛ばしました: %s"
constexpr const char* kBrokenLine =
    "\x8B\x91\x94\xDB\x83\x8A\x83X\x83g %s \x82\xCC %d \x8Ds\x96\xDA\x82\xCD\x83" "A\x83h\x83\x8C"
    "\x83X\x82\xC5\x82\xE0\x83v\x83\x8C\x83t\x83" "B\x83" "b\x83N\x83X\x82\xC5\x82\xE0\x82\xC8\x82\xA2"
    "\x82\xCC\x82\xC5\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB5\x82\xBD: %s";
// "拒否リスト %s の %d 行目から先は %d 件を超えるので読み飛ばしました"
constexpr const char* kPastTheBound =
    "\x8B\x91\x94\xDB\x83\x8A\x83X\x83g %s \x82\xCC %d \x8Ds\x96\xDA\x82\xA9\x82\xE7\x90\xE6\x82\xCD "
    "%d \x8C\x8F\x82\xF0\x92\xB4\x82\xA6\x82\xE9\x82\xCC\x82\xC5\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD";
// "拒否リスト %s の %d 行目を読み飛ばしました: %s"
constexpr const char* kPrefixLineSkipped =
    "\x8B\x91\x94\xDB\x83\x8A\x83X\x83g %s \x82\xCC %d \x8Ds\x96\xDA\x82\xF0\x93\xC7\x82\xDD"
    "\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB5\x82\xBD: %s";
// "%s はホスト部が 0 ではありません: ネットワーク %s のことなら、そう書いてください"
constexpr const char* kHostBitsSet =
    "%s \x82\xCD\x83z\x83X\x83g\x95\x94\x82\xAA 0 \x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC"
    "\x82\xB9\x82\xF1: \x83l\x83" "b\x83g\x83\x8F\x81[\x83N %s \x82\xCC\x82\xB1\x82\xC6\x82\xC8"
    "\x82\xE7\x81" "A\x82\xBB\x82\xA4\x8F\x91\x82\xA2\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";
// "%s はすべての %s アドレスです: すべてを拒否するなら %s と書いてください"
constexpr const char* kWholeFamily =
    "%s \x82\xCD\x82\xB7\x82\xD7\x82\xC4\x82\xCC %s \x83" "A\x83h\x83\x8C\x83X\x82\xC5\x82\xB7: "
    "\x82\xB7\x82\xD7\x82\xC4\x82\xF0\x8B\x91\x94\xDB\x82\xB7\x82\xE9\x82\xC8\x82\xE7 %s "
    "\x82\xC6\x8F\x91\x82\xA2\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";
// "拒否リスト %s を読み込めません: %s"
constexpr const char* kFileUnread =
    "\x8B\x91\x94\xDB\x83\x8A\x83X\x83g %s \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1: %s";
// "アドレスでもプレフィックスでもありません: %s"
constexpr const char* kNoAddress =
    "\x83" "A\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x83v\x83\x8C\x83t\x83" "B\x83" "b\x83N\x83X\x82\xC5"
    "\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1: %s";
// "行 %s はありません"
constexpr const char* kNoSuchLine = "\x8Ds %s \x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "%s の行はありません"
constexpr const char* kNoLinesFrom = "%s \x82\xCC\x8Ds\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "%s はすでに拒否しています"
constexpr const char* kAlreadyRefused =
    "%s \x82\xCD\x82\xB7\x82\xC5\x82\xC9\x8B\x91\x94\xDB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// "%s は拒否していません"
constexpr const char* kNotRefused =
    "%s \x82\xCD\x8B\x91\x94\xDB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// "拒否は %d 件までです"
constexpr const char* kRulesFull = "\x8B\x91\x94\xDB\x82\xCD %d \x8C\x8F\x82\xDC\x82\xC5\x82\xC5\x82\xB7";

// The refusal file is edited by one action at a time, so that two actions at once never
// write it in the other order than they changed the rules.
Mutex& RefusalFileLock() {
    static Mutex& lock = *new Mutex;
    return lock;
}

ModerationResult NotDone(std::string reason) { return {false, std::move(reason)}; }

// The folder that holds `path`: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A text from outside (a participant's name, an operator's file) as a record shows it.
struct RecordText {
    explicit RecordText(std::string_view value, std::size_t limit = 256) {
        LogTextInto(value, text, std::min(limit + 1, sizeof text));
    }
    char text[kFormatBufferSize];
};

// Why `given` is no rule, as `read` found it (`network`: the network it would be).
std::string NoRuleReason(std::string_view given, PrefixRead read, const AddressPrefix& network) {
    const RecordText text(given, 64);
    const std::string wanted = PrefixText(network);
    switch (read) {
        case PrefixRead::HostBitsSet: return FormattedString(kHostBitsSet, {text.text, wanted.c_str()});
        case PrefixRead::WholeFamily:
            return FormattedString(kWholeFamily, {text.text, network.family == AF_INET ? "IPv4" : "IPv6",
                                            wanted.c_str()});
        case PrefixRead::Read:
        case PrefixRead::NoPrefix: break;
    }
    return FormattedString(kNoAddress, {text.text});
}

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

void LoadRefusals(Room& room) {
    const std::shared_ptr<const std::string> path = room.settings->refusalFile.Get();
    MutexLock hold(RefusalFileLock());
    std::string bytes;
    const ReadStatus status = ReadWholeFile(path->c_str(), bytes);
    const int error = errno;
    const std::string named = HeldTextForRecord(*path);  // as every record is: code page 932
    if (status == ReadStatus::Failed) {
        const std::string reason =
            error == kNotARegularFile ? std::string("Not a regular file") : ErrorText(error);
        LogEvent(*room.log, LogKind::System, kFileUnread, {named.c_str(), reason.c_str()});
    } else if (status == ReadStatus::Missing) {
        // No file yet is no rule; no folder for it is a setting that no refusal can keep.
        const std::string folder = FolderOf(*path);
        struct stat info {};
        int folderError = 0;
        if (stat(folder.c_str(), &info) != 0) folderError = errno;
        else if (!S_ISDIR(info.st_mode)) folderError = ENOTDIR;
        if (folderError != 0) {
            const std::string reason = "the folder " + HeldTextForRecord(folder) + ": " +
                                       ErrorText(folderError);
            LogEvent(*room.log, LogKind::System, kFileUnread, {named.c_str(), reason.c_str()});
        }
    }
    const RefusalFileRules rules = ReadRefusalRules(bytes);
    for (const RefusalFileLine& line : rules.broken) {
        if (line.why == PrefixRead::NoPrefix) {
            const RecordText text(line.text);
            LogEvent(*room.log, LogKind::System, kBrokenLine, {named.c_str(), line.number, text.text});
            continue;
        }
        const std::string given(TrimBlanks(line.text.substr(0, line.text.find('#'))));
        const std::string reason = NoRuleReason(given, line.why, line.network);
        LogEvent(*room.log, LogKind::System, kPrefixLineSkipped,
                 {named.c_str(), line.number, reason.c_str()});
    }
    if (rules.prefixes.size() > Refusals::kLimit) {
        LogEvent(*room.log, LogKind::System, kPastTheBound,
                 {named.c_str(), rules.numbers[Refusals::kLimit],
                  static_cast<int>(Refusals::kLimit)});
    }
    ReplaceRefusals(*room.refusals, rules.prefixes);
}

bool TurnAwayRefused(Room& room, const char* address, bool entering) {
    const RefusalCheck check = CheckRefusal(*room.refusals, address, room.now());
    if (!check.refused) return false;
    if (check.record) {
        const std::string rule = PrefixText(check.rule);
        LogEvent(*room.log, LogKind::System, entering ? kEntryTurnedAway : kPostTurnedAway,
                 {address, rule.c_str()});
    }
    return true;
}
