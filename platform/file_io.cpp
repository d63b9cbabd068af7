#include "platform/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

std::size_t WriteAll(int fd, const void* data, std::size_t length, WriteSome writeSome) {
    const char* next = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < length) {
        // After 4 of 10 bytes, the next attempt starts at offset 4 with 6 left.
        const ssize_t n = writeSome ? writeSome(fd, next + written, length - written)
                                    : write(fd, next + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        // Zero stops the loop too, since a call making no progress could repeat forever.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

ReadStatus ReadWholeFile(const char* path, std::string& bytes, mode_t* mode) {
    bytes.clear();
    // Not blocking, so that a FIFO without a writer cannot hold the open (and the caller);
    // a regular file reads as it would anyway.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    ReadStatus status = ReadStatus::Read;
    int error = 0;
    struct stat info {};
    if (fstat(fd, &info) != 0) error = errno;
    else if (S_ISDIR(info.st_mode)) error = EISDIR;
    else if (!S_ISREG(info.st_mode)) error = kNotARegularFile;
    if (error != 0) status = ReadStatus::Failed;
    if (status == ReadStatus::Read && mode) *mode = info.st_mode & 07777;
    try {
        if (status == ReadStatus::Read && info.st_size > 0)
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        char chunk[8192];
        while (status == ReadStatus::Read) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = errno;
                status = ReadStatus::Failed;
            }
            if (got <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
        status = ReadStatus::Failed;
    }
    close(fd);
    if (status != ReadStatus::Read) {
        bytes.clear();
        errno = error;
    }
    return status;
}
