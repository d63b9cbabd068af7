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
    // "Option" / "LogTimeStamp", non-zero: each record of the log file begins with its
    // local date and time, and a Talk record names the poster's address as an Entry
    // record does. Off, records are as they always were.
    std::atomic<int> logTimeStamp{0};
    // Names typed "名前#秘密" are shown with a trip (chat/trip_code.h); 0: as typed.
    std::atomic<int> trips{0};
    // The names kept for given trips: "名前◆code" entries separated by ','; empty: none.
    SharedText reservedNames{""};

    // Control thread only: the last file a start or reset took had a "Server" section.
    bool hadServerSection = false;
};

// The settings file once it stands still (ProfileReadSettledFile), for one load that
// reads several sections from the same bytes (a reset reads "Option", "Template",
// "Server" and "Format").
ProfileFile ReadSettingsFile(const Settings& settings);

// Whether a start or reset may take `file` over the values in force, and if not, why:
// a file that could not be read (missing, unreadable, a directory), one that never stood
// still while it was read, or one that has lost the "Server" section the last file taken
// had, as a file cut off while an editor rewrites it in place does. Either way the values
// in force are kept whole, since a missing BindAddress would listen on every address. The
// first start takes any readable file, as before.
struct SettingsRead {
    enum class Kept { Nothing, Unreadable, StillChanging, ServerSectionGone };
    Kept kept = Kept::Nothing;
    std::string file;    // the settings file, as named
    std::string reason;  // Unreadable: the system's reason
    explicit operator bool() const { return kept == Kept::Nothing; }
};
SettingsRead TakeSettingsFile(const Settings& settings, const ProfileFile& file);

// Reads "Option": SystemLogD, EntryLogD, TalkLogD, SystemLogF, EntryLogF, TalkLogF,
// LineLimit, LogPath (cut to 259 bytes after a whole character), Trips and
// ReservedNames (cut to 1023 bytes). A missing key (or a missing file) leaves its field
// as it is, except two: ReservedNames, which a removed key empties, and LogTimeStamp,
// which the options dialog never writes and which reads as 0 when missing, so that
// removing it goes back to the plain records at the next reset.
void LoadOptionSettings(Settings& settings, const ProfileFile& file);

// The "Server" and "Format" values of one start, read from a file over the values in
// force and put in force only once the start has checked them, so that a start that
// cannot go on changes none of them.
struct ServerSettings {
    int port = 80;
    int session = 50;
    // A Session whose number does not fit in 32 signed bits, as written; empty when it
    // fits. A start refuses it rather than take the number wrapped.
    std::string sessionOutOfRange;
    int timeout = 60;
    std::string bindAddress, trustedProxy, refusalFile;
    std::string entryMessage, colorMessage, noColorMessage;
    bool hasServerSection = false;  // of the file read, for TakeSettingsFile's guard
};

// The values in force.
ServerSettings ServerSettingsInForce(const Settings& settings);

// Reads "Server" Port, Session, Timeout, BindAddress, TrustedProxy, RefusalFile, then
// "Format" EntryMessage, ColorMessage, NoColorMessage (each text cut to 1023 bytes) over
// the values in force: a missing key keeps its value, except that a BindAddress or
// TrustedProxy key that is missing reads as empty, so that removing it goes back to every
// IPv4 address and no proxy at the next start, and a RefusalFile key that is missing or
// empty reads as "refused.txt". So only a file TakeSettingsFile took may be read.
ServerSettings ReadServerSettings(const Settings& settings, const ProfileFile& file);

// Puts `values` in force; a Session out of range leaves the one in force.
void PutServerSettings(Settings& settings, const ServerSettings& values);

// ReadServerSettings then PutServerSettings.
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
