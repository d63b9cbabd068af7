// Writing every byte to a descriptor and reading a whole file, for the settings file,
// the templates, the terminal and the sockets. Failures are results; nothing throws.
// Safe on any thread, each call on descriptors and files of its own caller.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// One write attempt: write(2), or send(2) with its flags for a socket.
using WriteSome = ssize_t (*)(int fd, const void* data, std::size_t length);

// Writes `length` bytes with `writeSome` (write(2) when null), again after a short
// write or EINTR; stops at the first failure or a call that writes nothing (EAGAIN on a
// non-blocking descriptor included). Returns the bytes written, `length` when all went.
std::size_t WriteAll(int fd, const void* data, std::size_t length, WriteSome writeSome = nullptr);

enum class ReadStatus { Read, Missing, Failed };

// The errno of a Failed read of something that is neither a regular file nor a directory.
inline constexpr int kNotARegularFile = EINVAL;

// Replaces `bytes` with the whole file at `path`: Read, Missing when there is no such
// file, Failed when it cannot be read to its end (a directory, EISDIR; a FIFO, a device
// or a socket, kNotARegularFile, without waiting for a FIFO's writer; an error on the
// way, no memory); errno then says why. With `mode`, the file's permission bits go there.
ReadStatus ReadWholeFile(const char* path, std::string& bytes, mode_t* mode = nullptr);
