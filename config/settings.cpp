// Loading and saving the settings record through the profile functions. Every read
// passes the field's current value as the default, so a key missing from the file (or
// a missing file) leaves that field as it was.
#include "config/settings.h"

#include <cstdio>

#include "platform/format.h"
#include "platform/profile.h"
#include "platform/shift_jis.h"

namespace {

constexpr const char* kScreenKeys[kLogKindCount] = {"SystemLogD", "EntryLogD", "TalkLogD"};
constexpr const char* kFileKeys[kLogKindCount] = {"SystemLogF", "EntryLogF", "TalkLogF"};

void LoadInt(const Settings& settings, const char* section, const char* key,
             std::atomic<int>& field) {
    field = ProfileReadInt(settings.filePath, section, key, field.load());
}

// Reads into a buffer that holds the current value as the default, as the classic
// call did with the field's own storage, then hands the result over whole.
template <std::size_t Size>
void LoadText(const Settings& settings, const char* section, const char* key,
              SharedText& field) {
    char buffer[Size];
    const std::shared_ptr<const std::string> current = field.Get();
    ProfileReadText(settings.filePath, section, key, current->c_str(), buffer, Size);
    field.Set(buffer);
}

// The two keys that reach beyond the room's own design, BindAddress and TrustedProxy:
// unlike the other keys, a missing one reads as empty instead of keeping the earlier
// start's value, so that an operator who removes the key goes back to the plain room
// (every IPv4 address, no proxy trusted) at the next start or reset. Read long, so that
// a longer value is never cut into an address.
void LoadNewServerText(const Settings& settings, const char* key, SharedText& field) {
    char buffer[kFormatLimit + 1];
    ProfileReadText(settings.filePath, "Server", key, "", buffer, sizeof buffer);
    field.Set(buffer);
}

struct IntText {
    explicit IntText(int value) { std::snprintf(text, sizeof text, "%d", value); }
    char text[16];
};

}  // namespace

Settings& TheSettings() {
    // Leaked on purpose: workers still running at exit may use it.
    static Settings& settings = *new Settings;
    return settings;
}

void LoadOptionSettings(Settings& settings) {
    for (int kind = 0; kind < kLogKindCount; ++kind)
        LoadInt(settings, "Option", kScreenKeys[kind], settings.screenFlags[kind]);
    for (int kind = 0; kind < kLogKindCount; ++kind)
        LoadInt(settings, "Option", kFileKeys[kind], settings.fileFlags[kind]);
    LoadInt(settings, "Option", "LineLimit", settings.lineLimit);
    // One byte past the limit shows whether the limit falls inside a character.
    LoadText<kPathLimit + 2>(settings, "Option", "LogPath", settings.logPath);
    const std::shared_ptr<const std::string> path = settings.logPath.Get();
    if (path->size() > kPathLimit)
        settings.logPath.Set(std::string_view(*path).substr(0, CutAtCharacter(*path, kPathLimit)));
}

void LoadServerSettings(Settings& settings) {
    LoadInt(settings, "Server", "Port", settings.port);
    LoadInt(settings, "Server", "Session", settings.session);
    LoadInt(settings, "Server", "Timeout", settings.timeout);
    LoadNewServerText(settings, "BindAddress", settings.bindAddress);
    LoadNewServerText(settings, "TrustedProxy", settings.trustedProxy);
    LoadNewServerText(settings, "RefusalFile", settings.refusalFile);
    if (settings.refusalFile.Get()->empty()) settings.refusalFile.Set(kDefaultRefusalFile);
    LoadText<kFormatLimit + 1>(settings, "Format", "EntryMessage", settings.entryMessage);
    LoadText<kFormatLimit + 1>(settings, "Format", "ColorMessage", settings.colorMessage);
    LoadText<kFormatLimit + 1>(settings, "Format", "NoColorMessage", settings.noColorMessage);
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

void TemplateFileName(const Settings& settings, const char* name,
                      char (&out)[kFileNameBufferSize]) {
    char fallback[kFormatBufferSize];
    FormatText(fallback, "%s.html", {name});
    ProfileReadText(settings.filePath, "Template", name, fallback, out, kFileNameBufferSize);
}
