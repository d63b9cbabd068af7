// The settings record: built-in defaults overlaid from Kestavor.ini at fixed moments
// (the "Option" keys at program start and at every reset, "Server" and "Format" at every
// server start). Written on the control thread only; workers and the event log read it at
// any time: the single words are atomics, the texts SharedText snapshots.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/shared_text.h"
#include "platform/profile.h"

inline constexpr const char* kSettingsFile = "./Kestavor.ini";
inline constexpr std::size_t kFormatLimit = 1023;   // bytes of a format setting
inline constexpr std::size_t kPathLimit = 259;      // bytes of LogPath and template names
inline constexpr std::size_t kFileNameBufferSize = kPathLimit + 1;
// The kinds of event-log message, System, Entry and Talk, by which the flags are indexed.
inline constexpr int kLogKindCount = 3;

// "[入室] %s <FONT SIZE=1>%s</FONT>" in code page 932.
inline constexpr const char* kDefaultEntryMessage =
    "[\x93\xFC\x8E\xBA] %s <FONT SIZE=1>%s</FONT>";
inline constexpr const char* kDefaultColorMessage =
    "<FONT COLOR=\"%s\">%s &gt %s</FONT> <FONT SIZE=1>%s</FONT>";
inline constexpr const char* kDefaultRefusalFile = "refused.txt";
inline constexpr const char* kDefaultNoColorMessage = "%s &gt %s <FONT SIZE=1>%s</FONT>";

struct Settings {
    std::string filePath = kSettingsFile;  // fixed for the process; tests point it elsewhere

    std::atomic<int> port{80};
    std::atomic<int> session{50};
    std::atomic<int> timeout{60};
    SharedText bindAddress{""};  // empty: every IPv4 address
    SharedText entryMessage{kDefaultEntryMessage};
    SharedText colorMessage{kDefaultColorMessage};
    SharedText noColorMessage{kDefaultNoColorMessage};
    // The one peer whose X-Forwarded-For names the participant; empty: none.
    SharedText trustedProxy{""};
    // The file of refused addresses, read at every start; relative to the working directory.
    SharedText refusalFile{kDefaultRefusalFile};

    // Indexed by LogKind: System 0, Entry 1, Talk 2. Non-zero means on.
    std::atomic<int> screenFlags[kLogKindCount] = {1, 1, 1};
    std::atomic<int> fileFlags[kLogKindCount] = {0, 0, 0};
    std::atomic<int> lineLimit{0};  // signed; 0 = auto-clear off
    SharedText logPath{""};

    // Grows at every load of the three formats, for readers that must tell whether the
    // formats may have changed (see PageGeneration).
    std::atomic<std::uint64_t> formatLoads{0};
    // Control thread only: the last file a start or reset took had a "Server" section.
    bool hadServerSection = false;
};

// The settings file as it is now, for one load that reads several sections from the same
// bytes (a reset reads "Option", "Template", "Server" and "Format").
ProfileFile ReadSettingsFile(const Settings& settings);

// Whether a start or reset may take `file` over the values in force, and if not, why:
// a file that could not be read (missing, unreadable, a directory), or one that has lost
// the "Server" section the last file taken had, as a file cut off while an editor
// rewrites it in place does. Either way the values in force are kept whole, since a
// missing BindAddress would listen on every address. Remembers whether the file taken
// had a "Server" section; the first start takes any readable file, as before.
struct SettingsRead {
    enum class Kept { Nothing, Unreadable, ServerSectionGone };
    Kept kept = Kept::Nothing;
    std::string file;    // the settings file, as named
    std::string reason;  // Unreadable: the system's reason
    explicit operator bool() const { return kept == Kept::Nothing; }
};
SettingsRead TakeSettingsFile(Settings& settings, const ProfileFile& file);

// Reads "Option": SystemLogD, EntryLogD, TalkLogD, SystemLogF, EntryLogF, TalkLogF,
// LineLimit, LogPath (cut to 259 bytes after a whole character). A missing key (or a
// missing file) leaves its field as it is.
void LoadOptionSettings(Settings& settings, const ProfileFile& file);

// Reads "Server" Port, Session, Timeout, BindAddress, TrustedProxy, RefusalFile, then
// "Format" EntryMessage, ColorMessage, NoColorMessage (each text cut to 1023 bytes). A
// BindAddress or TrustedProxy key that is missing reads as empty, so that removing it goes
// back to every IPv4 address and no proxy at the next start; a RefusalFile key that is
// missing or empty reads as "refused.txt"; so only a file TakeSettingsFile took may be
// loaded.
void LoadServerSettings(Settings& settings, const ProfileFile& file);

// A start's read: the file as it is now, loaded when TakeSettingsFile takes it.
SettingsRead LoadServerSettings(Settings& settings);

// Writes the eight "Option" keys, in the order they are read, in one replacement of the
// file: all of them or, when it fails, none (the result names the file and the reason).
ProfileWriteResult SaveOptionSettings(const Settings& settings);

// The "Template" value for `name` ("Log", "Root", "Talk", "Entrance") in `file`, or
// name + ".html", cut to 259 bytes, into `out`.
void TemplateFileName(const ProfileFile& file, const char* name,
                      char (&out)[kFileNameBufferSize]);
