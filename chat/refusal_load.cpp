#include "chat/refusal_load.h"

#include <errno.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "chat/moderation_texts.h"
#include "chat/refusal_file.h"
#include "chat/refusal_file_lock.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

namespace {

// The folder that holds `path`: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

RefusalFileRead ReadRefusalFile(const std::string& path) {
    RefusalFileRead read;
    std::string bytes;
    const ReadStatus status = ReadWholeFile(path.c_str(), bytes);
    const int error = errno;
    const std::string named = HeldTextForRecord(path);  // as every record is: code page 932
    if (status == ReadStatus::Failed) {
        const std::string reason =
            error == kNotARegularFile ? std::string("Not a regular file") : ErrorText(error);
        read.records.push_back(FormattedString(kFileUnread, {named.c_str(), reason.c_str()}));
    } else if (status == ReadStatus::Missing) {
        // No file yet is no rule; no folder for it is a setting that no refusal can keep.
        const std::string folder = FolderOf(path);
        struct stat info {};
        int folderError = 0;
        if (stat(folder.c_str(), &info) != 0) folderError = errno;
        else if (!S_ISDIR(info.st_mode)) folderError = ENOTDIR;
        if (folderError != 0) {
            const std::string reason = "the folder " + HeldTextForRecord(folder) + ": " +
                                       ErrorText(folderError);
            read.records.push_back(FormattedString(kFileUnread, {named.c_str(), reason.c_str()}));
        }
    }
    read.rules = ReadRefusalRules(bytes);
    for (const RefusalFileLine& line : read.rules.broken) {
        if (line.why == PrefixRead::NoPrefix) {
            const RecordText text(line.text);
            read.records.push_back(
                FormattedString(kBrokenLine, {named.c_str(), line.number, text.text}));
            continue;
        }
        const std::string given(TrimBlanks(line.text.substr(0, line.text.find('#'))));
        const std::string reason = NoRuleReason(given, line.why, line.network);
        read.records.push_back(
            FormattedString(kPrefixLineSkipped, {named.c_str(), line.number, reason.c_str()}));
    }
    if (read.rules.prefixes.size() > Refusals::kLimit) {
        read.records.push_back(FormattedString(
            kPastTheBound, {named.c_str(), read.rules.numbers[Refusals::kLimit],
                            static_cast<int>(Refusals::kLimit)}));
    }
    return read;
}

void LoadRefusals(Room& room) {
    const std::shared_ptr<const std::string> path = room.settings->refusalFile.Get();
    MutexLock hold(RefusalFileLock());
    const RefusalFileRead read = ReadRefusalFile(*path);
    for (const std::string& record : read.records)
        LogEvent(*room.log, LogKind::System, "%s", {record.c_str()});
    ReplaceRefusals(*room.refusals, read.rules.prefixes);
}
