// Reads and writes the sectioned settings file ("[Section]" lines, then "Key=value"
// lines). Section and key names compare ignoring ASCII case; values are bytes passed
// through unchanged, so Shift_JIS stays Shift_JIS; CR LF and LF line ends both read, and
// a UTF-8 byte order mark at the start of the file is skipped.
// A write replaces the file through a new file renamed over it, so a crash never leaves
// a truncated settings file; a symbolic link stays a link and the file it names is
// replaced. Called on the control thread only.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "platform/decimal.h"

// The file as read whole at one moment, so that the keys of one load all come from the
// same bytes: a file being rewritten in place never gives one key of the old file and
// another of the new. `error` is 0 when it was read, else the errno that kept it out
// (ENOENT when there is no such file, EISDIR for a directory).
struct ProfileFile {
    std::string bytes;
    int error = 0;
    // ProfileReadSettledFile only: the reads never agreed, as when something writes the
    // file all the while; `bytes` and `error` are the last read's.
    bool stillChanging = false;
};

ProfileFile ProfileReadFile(const std::string& path);

// The file once it stands still: read again a moment later until two reads agree (bytes
// and error) and its size and times have not moved from before the first to after the
// second, a bounded number of times, so that a file an editor is rewriting in place
// (truncated, then written in parts) is not taken half written. Blocks the caller for a
// moment at least, a fraction of a second at most.
inline constexpr int kSettleMilliseconds = 20;  // longer than an editor's pause between writes
inline constexpr int kMostSettleReads = 10;
ProfileFile ProfileReadSettledFile(const std::string& path);

// Whether the file holds a "[section]" line.
bool ProfileHasSection(const ProfileFile& file, const char* section);

// The value of section/key converted to an int, or `fallback` when the file (or one
// that could not be read), the section or the key is missing. The value (blanks around it removed) may start with
// one '-' or '+'; its leading decimal digits give the number, accumulated in 32 bits
// with wrap-around (so "4294967295" reads as -1); anything after them is ignored; a
// value with no digits reads as 0.
int ProfileReadInt(const ProfileFile& file, const char* section, const char* key,
                   int fallback);
int ProfileReadInt(const std::string& path, const char* section, const char* key,
                   int fallback);

// The value of section/key read as ProfileReadInt reads it, with whether the number
// written fits in 32 signed bits, and the value as written (blanks around it removed).
// `present` is false when ProfileReadInt would give its fallback.
struct ProfileNumber {
    bool present = false;
    DecimalRead number;
    std::string text;
};
ProfileNumber ProfileReadNumber(const ProfileFile& file, const char* section, const char* key);

// Copies the value of section/key, or `fallback` when it is missing, into `out`,
// cut to outSize - 1 bytes and always zero-terminated. Blanks around the value are
// removed, then one enclosing pair of matching ' or " quotes. `fallback` may alias
// `out`. Returns the number of bytes copied.
std::size_t ProfileReadText(const ProfileFile& file, const char* section, const char* key,
                            const char* fallback, char* out, std::size_t outSize);
std::size_t ProfileReadText(const std::string& path, const char* section, const char* key,
                            const char* fallback, char* out, std::size_t outSize);

struct ProfileKeyValue {
    const char* key;
    const char* value;
};

// What a write did: `file` is the file replaced (the target of a symbolic link), and
// `reason` is empty when it was written, else the system's reason it was not.
struct ProfileWriteResult {
    std::string file;
    std::string reason;
    explicit operator bool() const { return reason.empty(); }
};

// Sets each section/key to its value, in one replacement of the file, creating the file
// or the section when missing; every other line keeps its bytes and its place. When the
// file could not be written, none of the keys is, and the old file is untouched.
ProfileWriteResult ProfileWriteText(const std::string& path, const char* section,
                                    std::initializer_list<ProfileKeyValue> keys);
