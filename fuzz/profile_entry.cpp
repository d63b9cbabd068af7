// Arbitrary settings-file contents through the profile reader, then one write over
// them. The write must take effect (the key reads back as written) and keep every other
// line of the file, byte for byte and in order: at most the written key's own line is
// replaced, and at most the key line and its section header are added. A byte order
// mark at the start stays there.
//
// Input: byte 0 is the read destination's size less one; then section, key and value,
// each ended by a zero byte, then the file's contents (all the remaining bytes). Section
// and key are mapped onto letters, digits, '_' and '.'; the value keeps every byte but
// CR, LF and zero, and is kept from starting or ending with a blank or a quote, so it
// reads back unchanged.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

namespace {

// A directory of its own for the settings file, removed when the process ends. In
// memory where there is a tmpfs: the save syncs the file, which costs a disk round trip
// per input elsewhere.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char inMemory[] = "/dev/shm/kestavor-fuzz-profile-XXXXXX";
        char onDisk[] = "/tmp/kestavor-fuzz-profile-XXXXXX";
        const char* made = mkdtemp(inMemory);
        if (made == nullptr) made = mkdtemp(onDisk);
        path = made ? made : "";
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const std::string& ScratchFile() {
    static ScratchDir dir;
    static const std::string file = (dir.path.empty() ? std::string("/tmp") : dir.path) + "/Kestavor.ini";
    return file;
}

bool WriteWhole(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

std::string ReadWhole(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    char chunk[8192];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

std::string NameFrom(std::string_view raw, const char* fallback) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
    std::string out;
    for (unsigned char c : raw.substr(0, 24)) out += kAlphabet[c % kAlphabet.size()];
    return out.empty() ? fallback : out;
}

bool Plain(unsigned char c) {
    return !std::isspace(c) && c != '"' && c != '\'';
}

std::string ValueFrom(std::string_view raw) {
    std::string out;
    for (char c : raw.substr(0, 300)) out += (c == '\r' || c == '\n') ? 'v' : c;
    if (!out.empty() && !Plain(static_cast<unsigned char>(out.front()))) out.front() = 'v';
    if (!out.empty() && !Plain(static_cast<unsigned char>(out.back()))) out.back() = 'v';
    return out;
}

std::vector<std::string_view> Lines(std::string_view file) {
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        std::size_t end = file.find('\n');
        lines.push_back(file.substr(0, end));
        if (end == std::string_view::npos) break;
        file.remove_prefix(end + 1);
    }
    return lines;
}

// Whether `line` is a 'key=value' line for `key` (blanks around the key ignored).
bool IsKeyLine(std::string_view line, const std::string& key) {
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view name = line.substr(0, equals);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    if (name.size() != key.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(key[i]))) {
            return false;
        }
    }
    return true;
}

// Whether `old` without its line `skip` (npos: none) is a subsequence of `now`; counts
// the lines of `now` that were matched. A last line without a line end may gain one
// (CR LF or LF) when a line follows it.
bool KeptInOrder(const std::vector<std::string_view>& old, const std::vector<std::string_view>& now,
                 bool unterminated, std::size_t skip, std::size_t& matched) {
    std::size_t at = 0;
    matched = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (i == skip) continue;
        std::string withCr = std::string(old[i]) + '\r';
        bool last = unterminated && i + 1 == old.size();
        while (at < now.size() && now[at] != old[i] && !(last && now[at] == withCr)) ++at;
        if (at == now.size()) return false;
        ++at;
        ++matched;
    }
    return true;
}

std::string CheckLinesKept(std::string_view before, std::string_view after, const std::string& key) {
    // A byte order mark is no line: the reader skips it and the write keeps it first.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (before.starts_with(kByteOrderMark)) {
        if (!after.starts_with(kByteOrderMark)) {
            return "the byte order mark was lost; the file became '" +
                   fuzzsupport::Visible(after, 400) + "'";
        }
        before.remove_prefix(kByteOrderMark.size());
        after.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string_view> old = Lines(before);
    std::vector<std::string_view> now = Lines(after);
    bool unterminated = !before.empty() && before.back() != '\n';
    std::size_t matched = 0;
    bool kept = KeptInOrder(old, now, unterminated, std::string_view::npos, matched);
    for (std::size_t skip = 0; !kept && skip < old.size(); ++skip) {
        if (IsKeyLine(old[skip], key)) kept = KeptInOrder(old, now, unterminated, skip, matched);
    }
    if (!kept) {
        return "a line other than the key's was lost or moved; the file became '" +
               fuzzsupport::Visible(after, 400) + "'";
    }
    if (now.size() - matched > 2) {
        return "the write added " + std::to_string(now.size() - matched) +
               " lines: '" + fuzzsupport::Visible(after, 400) + "'";
    }
    return {};
}

}  // namespace

std::string FuzzProfile(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return {};
    std::size_t outSize = std::size_t{data[0]} + 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view fields[3];
    for (std::string_view& field : fields) {
        std::size_t zero = rest.find('\0');
        field = rest.substr(0, zero);
        rest = zero == std::string_view::npos ? std::string_view{} : rest.substr(zero + 1);
    }
    std::string section = NameFrom(fields[0], "S");
    std::string key = NameFrom(fields[1], "K");
    std::string value = ValueFrom(fields[2]);
    std::string_view original = rest;

    const std::string& path = ScratchFile();
    if (!WriteWhole(path, original)) return {};

    // Reads of arbitrary contents, into a destination of exactly outSize bytes.
    std::vector<char> out(outSize);
    const char* fallback = "fallback-value";
    ProfileReadInt(path, section.c_str(), key.c_str(), 7);
    std::size_t copied = ProfileReadText(path, section.c_str(), key.c_str(), fallback, out.data(), outSize);
    if (copied >= outSize || out[copied] != '\0' || std::strlen(out.data()) != copied) {
        return "ProfileReadText copied " + std::to_string(copied) + " bytes into " +
               std::to_string(outSize);
    }
    std::strcpy(out.data(), std::string(fallback).substr(0, outSize - 1).c_str());
    ProfileReadText(path, section.c_str(), key.c_str(), out.data(), out.data(), outSize);

    if (!ProfileWriteText(path, section.c_str(), {{key.c_str(), value.c_str()}})) {
        return "ProfileWriteText failed in a writable directory";
    }
    std::string written = ReadWhole(path);
    std::string fault = CheckLinesKept(original, written, key);
    if (!fault.empty()) return "[" + section + "] " + key + "=" + fuzzsupport::Visible(value) + ": " + fault;

    std::vector<char> back(value.size() + 2);
    ProfileReadText(path, section.c_str(), key.c_str(), "\x01missing", back.data(), back.size());
    if (value != back.data()) {
        return "[" + section + "] " + key + " reads back as '" + fuzzsupport::Visible(back.data()) +
               "' after writing '" + fuzzsupport::Visible(value) + "' over '" +
               fuzzsupport::Visible(original, 400) + "'";
    }
    return {};
}
