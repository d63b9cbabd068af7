#include "platform/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/file_io.h"

namespace {

// The permission bits a file created now would get (0666 less the umask). The umask is
// read from /proc, since setting it to read it would race with other threads' files.
mode_t NewFileMode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write replaces: `path`, or the file its symbolic links lead to (also when
// that file does not exist yet). Renaming over the link itself would turn it into a
// plain file and leave the file it names as it was. 0, or the errno that stopped it.
int FollowLinks(const std::string& path, std::string& target) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
    target = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        if (links == kMaxLinks) return ELOOP;
        std::string next(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), next.data(), next.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) >= next.size()) return ENAMETOOLONG;  // changed under us
        next.resize(static_cast<std::size_t>(length));
        target = next.front() == '/' ? next : DirectoryOf(target) + "/" + next;
    }
}

void SyncDirectoryOf(const std::string& path) {
    const std::string dir = DirectoryOf(path);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Puts `bytes` in place of the file at `path`: the old file stays whole until the
// rename, and a failure anywhere before it leaves the old file as it was. 0, or the
// errno of the call that failed.
int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    errno = 0;
    if (WriteAll(fd, bytes.data(), bytes.size()) != bytes.size()) error = errno != 0 ? errno : EIO;
    else if (fchmod(fd, mode) != 0 || fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return error;
    }
    SyncDirectoryOf(path);
    return 0;
}

}  // namespace

FileEdit EditWholeFile(const std::string& path,
                       const std::function<std::string(std::string)>& edit) {
    FileEdit result;
    result.file = path;
    if ((result.error = FollowLinks(path, result.file)) != 0) return result;
    std::string bytes;
    mode_t mode = 0;
    const ReadStatus status = ReadWholeFile(result.file.c_str(), bytes, &mode);
    if (status == ReadStatus::Failed) {
        result.error = errno != 0 ? errno : EIO;  // never replace what we could not read
        return result;
    }
    if (status == ReadStatus::Missing) mode = NewFileMode();
    result.error = ReplaceFile(result.file, edit(std::move(bytes)), mode);
    return result;
}
