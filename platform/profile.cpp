// The sectioned settings file on POSIX. Each call reads the whole file; a write builds
// the new bytes in memory and swaps them in with a new file renamed over the old one.
//
// Rules beyond the header's:
// - A UTF-8 byte order mark (EF BB BF) at the very start belongs to no line: an editor
//   that saves in UTF-8 may put one there, and it would hide the first section. A
//   write keeps it where it is.
// - Lines split at LF; a CR before the LF belongs to the line end. Blanks are space
//   and tab. A line whose first non-blank byte is '[' and that has a ']' starts a
//   section; lines before the first section belong to none and are never read.
// - Comment lines (';' or '#'), '[' lines without ']' and lines without '=' are kept
//   as they are and never match a key.
// - A section may appear more than once: a read finds the first matching key line in
//   file order among all of them, and a write replaces that same line.
// - A new key goes after the last non-blank line of the first section of that name; a
//   new section goes at the end of the file. New lines end with the line end the file
//   already uses (LF for a new file), and a last line without one gets one first.
// - A value or name holding CR or LF is refused: it would split into lines that read
//   back as something else.
#include "platform/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/byte_order_mark.h"
#include "platform/decimal.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace {

struct Line {
    std::size_t start;   // offset of the first byte
    std::size_t length;  // bytes before the line end
    std::size_t end;     // offset just past the line end
    bool terminated;     // ended by LF (false only for a last line without one)
};

enum class LineKind { Section, Key, Other };

struct Parsed {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // key lines: blanks and one pair of quotes removed
};

bool SameName(std::string_view a, std::string_view b) {
    return !a.empty() && EqualsIgnoringAsciiCase(a, b);
}

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = ByteOrderMarkLength(bytes);
    while (pos < bytes.size()) {
        const std::size_t lf = bytes.find('\n', pos);
        Line line{pos, 0, 0, lf != std::string_view::npos};
        line.end = line.terminated ? lf + 1 : bytes.size();
        std::size_t contentEnd = line.terminated ? lf : bytes.size();
        if (contentEnd > pos && bytes[contentEnd - 1] == '\r') --contentEnd;
        line.length = contentEnd - pos;
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

Parsed Classify(std::string_view content) {
    Parsed parsed;
    const std::string_view text = TrimBlanks(content);
    if (text.empty() || text.front() == ';' || text.front() == '#') return parsed;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = TrimBlanks(text.substr(1, close - 1));
        }
        return parsed;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = TrimBlanks(text.substr(0, equals));
    std::string_view value = TrimBlanks(text.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    parsed.value = value;
    return parsed;
}

std::string_view Content(std::string_view bytes, const Line& line) {
    return bytes.substr(line.start, line.length);
}

// The key line a read of section/key sees.
std::optional<std::size_t> FindKey(std::string_view bytes, const std::vector<Line>& lines,
                                   std::string_view section, std::string_view key) {
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed parsed = Classify(Content(bytes, lines[i]));
        if (parsed.kind == LineKind::Section) inSection = SameName(parsed.name, section);
        else if (inSection && parsed.kind == LineKind::Key && SameName(parsed.name, key)) return i;
    }
    return std::nullopt;
}

// The line after which a new key of `section` goes, when the section exists.
std::optional<std::size_t> InsertionPoint(std::string_view bytes, const std::vector<Line>& lines,
                                          std::string_view section) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = Content(bytes, lines[i]);
        const Parsed parsed = Classify(content);
        if (parsed.kind == LineKind::Section) {
            if (last) return last;  // the first section of that name has ended
            if (SameName(parsed.name, section)) last = i;
        } else if (last && !TrimBlanks(content).empty()) {
            last = i;
        }
    }
    return last;
}

// The value of section/key, or nullopt when the file, the section or the key is missing.
std::optional<std::string> FindValue(const ProfileFile& file, const char* section, const char* key) {
    if (section == nullptr || key == nullptr || file.error != 0) return std::nullopt;
    const std::string_view bytes = file.bytes;
    const std::vector<Line> lines = SplitLines(bytes);
    const std::optional<std::size_t> at = FindKey(bytes, lines, section, key);
    if (!at) return std::nullopt;
    std::string_view value = Classify(Content(bytes, lines[*at])).value;
    const std::size_t zero = value.find('\0');  // a C text ends there anyway
    if (zero != std::string_view::npos) value = value.substr(0, zero);
    return std::string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string WithKeySet(std::string_view bytes, std::string_view section, std::string_view key,
                       std::string_view value) {
    const std::vector<Line> lines = SplitLines(bytes);
    const std::size_t firstLf = bytes.find('\n');
    const std::string_view lineEnd =
        firstLf != std::string_view::npos && firstLf > 0 && bytes[firstLf - 1] == '\r' ? "\r\n" : "\n";
    std::string keyLine = std::string(key) + "=" + std::string(value);

    std::string result;
    if (const std::optional<std::size_t> at = FindKey(bytes, lines, section, key)) {
        const Line& line = lines[*at];
        result.append(bytes.substr(0, line.start));
        result.append(keyLine);
        result.append(bytes.substr(line.start + line.length));  // its own line end onwards
        return result;
    }
    const std::optional<std::size_t> after = InsertionPoint(bytes, lines, section);
    const std::size_t split = after ? lines[*after].end : bytes.size();
    result.append(bytes.substr(0, split));
    const Line* previous = after ? &lines[*after] : lines.empty() ? nullptr : &lines.back();
    if (previous && !previous->terminated)
        result.append(!result.empty() && result.back() == '\r' ? "\n" : lineEnd);
    if (!after) {
        result.append("[").append(section).append("]").append(lineEnd);
    }
    result.append(keyLine).append(lineEnd);
    result.append(bytes.substr(split));
    return result;
}

}  // namespace

ProfileFile ProfileReadFile(const std::string& path) {
    ProfileFile file;
    const ReadStatus status = ReadWholeFile(path.c_str(), file.bytes);
    const int error = errno;
    if (status == ReadStatus::Missing) file.error = ENOENT;
    else if (status == ReadStatus::Failed) file.error = error != 0 ? error : EIO;
    return file;
}

namespace {

// What stat says of the file, or the errno that kept it from saying: the same state at
// both ends of two reads means nothing wrote the file between them.
struct FileState {
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
};

FileState StateOf(const std::string& path) {
    FileState state;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        state.error = errno;
        return state;
    }
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = info.st_mtim;
    state.changed = info.st_ctim;
    return state;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameState(const FileState& a, const FileState& b) {
    return a.error == b.error && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

}  // namespace

ProfileFile ProfileReadSettledFile(const std::string& path) {
    // Settled when two reads a moment apart agree and the file's state is the same from
    // before the first to after the second: a file rewritten all the while can give the
    // same half twice, but never the same times.
    FileState before = StateOf(path);
    ProfileFile last = ProfileReadFile(path);
    for (int read = 1; read < kMostSettleReads; ++read) {
        poll(nullptr, 0, kSettleMilliseconds);
        const FileState nextBefore = StateOf(path);
        ProfileFile next = ProfileReadFile(path);
        const FileState after = StateOf(path);
        if (next.error == last.error && next.bytes == last.bytes && SameState(before, after))
            return next;
        last = std::move(next);
        before = nextBefore;
    }
    last.stillChanging = true;
    return last;
}

bool ProfileHasSection(const ProfileFile& file, const char* section) {
    if (section == nullptr || file.error != 0) return false;
    try {
        const std::vector<Line> lines = SplitLines(file.bytes);
        return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            const Parsed parsed = Classify(Content(file.bytes, line));
            return parsed.kind == LineKind::Section && SameName(parsed.name, section);
        });
    } catch (...) {
        return false;
    }
}

int ProfileReadInt(const ProfileFile& file, const char* section, const char* key, int fallback) {
    try {
        const std::optional<std::string> value = FindValue(file, section, key);
        if (!value) return fallback;
        return WrappingInt32(*value);
    } catch (...) {
        return fallback;
    }
}

ProfileNumber ProfileReadNumber(const ProfileFile& file, const char* section, const char* key) {
    ProfileNumber read;
    try {
        std::optional<std::string> value = FindValue(file, section, key);
        if (!value) return read;
        read.number = ReadDecimal(*value);
        read.text = std::move(*value);
        read.present = true;
    } catch (...) {
        read = ProfileNumber{};
    }
    return read;
}

int ProfileReadInt(const std::string& path, const char* section, const char* key, int fallback) {
    try {
        return ProfileReadInt(ProfileReadFile(path), section, key, fallback);
    } catch (...) {
        return fallback;
    }
}

std::size_t ProfileReadText(const ProfileFile& file, const char* section, const char* key,
                            const char* fallback, char* out, std::size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    std::optional<std::string> value;
    try {
        value = FindValue(file, section, key);
    } catch (...) {
        value.reset();
    }
    const char* source = value ? value->c_str() : fallback ? fallback : "";
    const std::size_t length = value ? std::min(value->size(), outSize - 1)
                                     : strnlen(source, outSize - 1);
    std::memmove(out, source, length);  // the fallback may be `out` itself
    out[length] = '\0';
    return length;
}

std::size_t ProfileReadText(const std::string& path, const char* section, const char* key,
                            const char* fallback, char* out, std::size_t outSize) {
    ProfileFile file;
    try {
        file = ProfileReadFile(path);
    } catch (...) {
        file.error = ENOMEM;
    }
    return ProfileReadText(file, section, key, fallback, out, outSize);
}

ProfileWriteResult ProfileWriteText(const std::string& path, const char* section,
                                    std::initializer_list<ProfileKeyValue> keys) {
    ProfileWriteResult result;
    int error = 0;
    try {
        result.file = path;
        bool refused = section == nullptr || HasLineBreak(section);
        for (const ProfileKeyValue& entry : keys) {
            refused = refused || entry.key == nullptr || HasLineBreak(entry.key) ||
                      (entry.value != nullptr && HasLineBreak(entry.value));
        }
        if (refused) {
            error = EINVAL;
        } else {
            const FileEdit edit = EditWholeFile(path, [&](std::string bytes) {
                for (const ProfileKeyValue& entry : keys)
                    bytes = WithKeySet(bytes, section, entry.key, entry.value ? entry.value : "");
                return bytes;
            });
            result.file = edit.file;
            error = edit.error;
        }
    } catch (...) {
        error = ENOMEM;
    }
    if (error != 0) result.reason = ErrorText(error);
    return result;
}
