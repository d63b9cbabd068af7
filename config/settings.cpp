// Loading and saving the settings record through the profile functions. Every read
// passes the field's current value as the default, so a key missing from the file (or
// a missing file) leaves that field as it was; each load reads one ProfileFile.
#include "config/settings.h"

#include <cstdio>

#include "platform/control_thread.h"
#include "platform/error_text.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/shift_jis.h"

namespace {

constexpr const char* kScreenKeys[kLogKindCount] = {"SystemLogD", "EntryLogD", "TalkLogD"};
constexpr const char* kFileKeys[kLogKindCount] = {"SystemLogF", "EntryLogF", "TalkLogF"};

void LoadInt(const ProfileFile& file, const char* section, const char* key,
             std::atomic<int>& field) {
    field = ProfileReadInt(file, section, key, field.load());
}

// Reads into a buffer that holds the current value as the default, as the classic
// call did with the field's own storage, then hands the result over whole.
template <std::size_t Size>
void LoadText(const ProfileFile& file, const char* section, const char* key,
              SharedText& field) {
    char buffer[Size];
    const std::shared_ptr<const std::string> current = field.Get();
    ProfileReadText(file, section, key, current->c_str(), buffer, Size);
    field.Set(buffer);
}

// The two keys that reach beyond the room's own design, BindAddress and TrustedProxy:
// unlike the other keys, a missing one reads as empty instead of keeping the earlier
// start's value, so that an operator who removes the key goes back to the plain room
// (every IPv4 address, no proxy trusted) at the next start or reset. Read long, so that
// a longer value is never cut into an address.
void LoadServerTextMissingAsEmpty(const ProfileFile& file, const char* key, SharedText& field) {
    char buffer[kFormatLimit + 1];
    ProfileReadText(file, "Server", key, "", buffer, sizeof buffer);
    field.Set(buffer);
}

struct IntText {
    explicit IntText(int value) { std::snprintf(text, sizeof text, "%d", value); }
    char text[16];
};

}  // namespace

ProfileFile ReadSettingsFile(const Settings& settings) {
    return ProfileReadFile(settings.filePath);
}

SettingsRead TakeSettingsFile(Settings& settings, const ProfileFile& file) {
    AssertControlThread();
    SettingsRead read;
    read.file = settings.filePath;
    if (file.error != 0) {
        read.kept = SettingsRead::Kept::Unreadable;
        read.reason = ErrorText(file.error);
        return read;
    }
    const bool hasServer = ProfileHasSection(file, "Server");
    if (!hasServer && settings.hadServerSection) {
        read.kept = SettingsRead::Kept::ServerSectionGone;
        return read;
    }
    settings.hadServerSection = hasServer;
    return read;
}

void LoadOptionSettings(Settings& settings, const ProfileFile& file) {
    AssertControlThread();
    for (int kind = 0; kind < kLogKindCount; ++kind)
        LoadInt(file, "Option", kScreenKeys[kind], settings.screenFlags[kind]);
    for (int kind = 0; kind < kLogKindCount; ++kind)
        LoadInt(file, "Option", kFileKeys[kind], settings.fileFlags[kind]);
    LoadInt(file, "Option", "LineLimit", settings.lineLimit);
    // One byte past the limit shows whether the limit falls inside a character.
    LoadText<kPathLimit + 2>(file, "Option", "LogPath", settings.logPath);
    const std::shared_ptr<const std::string> path = settings.logPath.Get();
    if (path->size() > kPathLimit)
        settings.logPath.Set(std::string_view(*path).substr(0, CutAtCharacter(*path, kPathLimit)));
}

void LoadServerSettings(Settings& settings, const ProfileFile& file) {
    AssertControlThread();
    LoadInt(file, "Server", "Port", settings.port);
    LoadInt(file, "Server", "Session", settings.session);
    LoadInt(file, "Server", "Timeout", settings.timeout);
    LoadServerTextMissingAsEmpty(file, "BindAddress", settings.bindAddress);
    LoadServerTextMissingAsEmpty(file, "TrustedProxy", settings.trustedProxy);
    LoadServerTextMissingAsEmpty(file, "RefusalFile", settings.refusalFile);
    if (settings.refusalFile.Get()->empty()) settings.refusalFile.Set(kDefaultRefusalFile);
    LoadText<kFormatLimit + 1>(file, "Format", "EntryMessage", settings.entryMessage);
    LoadText<kFormatLimit + 1>(file, "Format", "ColorMessage", settings.colorMessage);
    LoadText<kFormatLimit + 1>(file, "Format", "NoColorMessage", settings.noColorMessage);
    ++settings.formatLoads;
}

SettingsRead LoadServerSettings(Settings& settings) {
    const ProfileFile file = ReadSettingsFile(settings);
    SettingsRead read = TakeSettingsFile(settings, file);
    if (read) LoadServerSettings(settings, file);
    return read;
}

ProfileWriteResult SaveOptionSettings(const Settings& settings) {
    const IntText screen[kLogKindCount] = {IntText(settings.screenFlags[0]),
                                           IntText(settings.screenFlags[1]),
                                           IntText(settings.screenFlags[2])};
    const IntText file[kLogKindCount] = {IntText(settings.fileFlags[0]),
                                         IntText(settings.fileFlags[1]),
                                         IntText(settings.fileFlags[2])};
    const IntText lineLimit(settings.lineLimit);
    // Written as held; a path with blanks or quotes at its ends would not read back the same.
    const std::shared_ptr<const std::string> logPath = settings.logPath.Get();
    static_assert(kLogKindCount == 3);
    return ProfileWriteText(settings.filePath, "Option",
                            {{kScreenKeys[0], screen[0].text},
                             {kScreenKeys[1], screen[1].text},
                             {kScreenKeys[2], screen[2].text},
                             {kFileKeys[0], file[0].text},
                             {kFileKeys[1], file[1].text},
                             {kFileKeys[2], file[2].text},
                             {"LineLimit", lineLimit.text},
                             {"LogPath", logPath->c_str()}});
}

void TemplateFileName(const ProfileFile& file, const char* name,
                      char (&out)[kFileNameBufferSize]) {
    char fallback[kFormatBufferSize];
    FormatText(fallback, "%s.html", {name});
    ProfileReadText(file, "Template", name, fallback, out, kFileNameBufferSize);
}

