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

// Reads a text key into a buffer that holds `current` as the default, as the classic call
// did with the field's own storage.
template <std::size_t Size>
std::string ReadText(const ProfileFile& file, const char* section, const char* key,
                     const std::string& current) {
    char buffer[Size];
    ProfileReadText(file, section, key, current.c_str(), buffer, Size);
    return buffer;
}

template <std::size_t Size>
void LoadText(const ProfileFile& file, const char* section, const char* key,
              SharedText& field) {
    field.Set(ReadText<Size>(file, section, key, *field.Get()));
}

// The two keys that reach beyond the room's own design, BindAddress and TrustedProxy:
// unlike the other keys, a missing one reads as empty instead of keeping the earlier
// start's value, so that an operator who removes the key goes back to the plain room
// (every IPv4 address, no proxy trusted) at the next start or reset. Read long, so that
// a longer value is never cut into an address.
std::string ReadServerTextOrEmpty(const ProfileFile& file, const char* key) {
    return ReadText<kFormatLimit + 1>(file, "Server", key, "");
}

struct IntText {
    explicit IntText(int value) { std::snprintf(text, sizeof text, "%d", value); }
    char text[16];
};

}  // namespace

ProfileFile ReadSettingsFile(const Settings& settings) {
    return ProfileReadSettledFile(settings.filePath);
}

SettingsRead TakeSettingsFile(const Settings& settings, const ProfileFile& file) {
    SettingsRead read;
    read.file = settings.filePath;
    if (file.error != 0) {
        read.kept = SettingsRead::Kept::Unreadable;
        read.reason = ErrorText(file.error);
        return read;
    }
    if (file.stillChanging) {
        read.kept = SettingsRead::Kept::StillChanging;
        return read;
    }
    if (!ProfileHasSection(file, "Server") && settings.hadServerSection)
        read.kept = SettingsRead::Kept::ServerSectionGone;
    return read;
}

void LoadOptionSettings(Settings& settings, const ProfileFile& file) {
    AssertControlThread();
    for (int kind = 0; kind < kLogKindCount; ++kind)
        LoadInt(file, "Option", kScreenKeys[kind], settings.screenFlags[kind]);
    for (int kind = 0; kind < kLogKindCount; ++kind)
        LoadInt(file, "Option", kFileKeys[kind], settings.fileFlags[kind]);
    LoadInt(file, "Option", "LineLimit", settings.lineLimit);
    settings.logTimeStamp = ProfileReadInt(file, "Option", "LogTimeStamp", 0);
    // One byte past the limit shows whether the limit falls inside a character.
    LoadText<kPathLimit + 2>(file, "Option", "LogPath", settings.logPath);
    const std::shared_ptr<const std::string> path = settings.logPath.Get();
    if (path->size() > kPathLimit)
        settings.logPath.Set(std::string_view(*path).substr(0, CutAtCharacter(*path, kPathLimit)));
    LoadInt(file, "Option", "Trips", settings.trips);
    // Like BindAddress: a removed list frees its names at the next reset.
    char reserved[kFormatLimit + 1];
    ProfileReadText(file, "Option", "ReservedNames", "", reserved, sizeof reserved);
    settings.reservedNames.Set(reserved);
}

ServerSettings ServerSettingsInForce(const Settings& settings) {
    ServerSettings values;
    values.port = settings.port;
    values.session = settings.session;
    values.timeout = settings.timeout;
    values.bindAddress = *settings.bindAddress.Get();
    values.trustedProxy = *settings.trustedProxy.Get();
    values.refusalFile = *settings.refusalFile.Get();
    values.entryMessage = *settings.entryMessage.Get();
    values.colorMessage = *settings.colorMessage.Get();
    values.noColorMessage = *settings.noColorMessage.Get();
    values.hasServerSection = settings.hadServerSection;
    return values;
}

ServerSettings ReadServerSettings(const Settings& settings, const ProfileFile& file) {
    ServerSettings values = ServerSettingsInForce(settings);
    values.port = ProfileReadInt(file, "Server", "Port", values.port);
    const ProfileNumber session = ProfileReadNumber(file, "Server", "Session");
    if (session.present && session.number.fits) values.session = session.number.wrapped;
    else if (session.present) values.sessionOutOfRange = session.text;
    values.timeout = ProfileReadInt(file, "Server", "Timeout", values.timeout);
    values.bindAddress = ReadServerTextOrEmpty(file, "BindAddress");
    values.trustedProxy = ReadServerTextOrEmpty(file, "TrustedProxy");
    values.refusalFile = ReadServerTextOrEmpty(file, "RefusalFile");
    if (values.refusalFile.empty()) values.refusalFile = kDefaultRefusalFile;
    values.entryMessage = ReadText<kFormatLimit + 1>(file, "Format", "EntryMessage", values.entryMessage);
    values.colorMessage = ReadText<kFormatLimit + 1>(file, "Format", "ColorMessage", values.colorMessage);
    values.noColorMessage =
        ReadText<kFormatLimit + 1>(file, "Format", "NoColorMessage", values.noColorMessage);
    values.hasServerSection = ProfileHasSection(file, "Server");
    return values;
}

void PutServerSettings(Settings& settings, const ServerSettings& values) {
    AssertControlThread();
    settings.port = values.port;
    if (values.sessionOutOfRange.empty()) settings.session = values.session;
    settings.timeout = values.timeout;
    settings.bindAddress.Set(values.bindAddress);
    settings.trustedProxy.Set(values.trustedProxy);
    settings.refusalFile.Set(values.refusalFile);
    settings.entryMessage.Set(values.entryMessage);
    settings.colorMessage.Set(values.colorMessage);
    settings.noColorMessage.Set(values.noColorMessage);
    settings.hadServerSection = values.hasServerSection;
}

void LoadServerSettings(Settings& settings, const ProfileFile& file) {
    AssertControlThread();
    PutServerSettings(settings, ReadServerSettings(settings, file));
}

SettingsRead LoadServerSettings(Settings& settings) {
    AssertControlThread();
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

