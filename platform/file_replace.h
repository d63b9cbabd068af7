// Replacing a whole file so that a crash never leaves it half written: the new bytes go
// to a new file beside it, which is renamed over the old one. A symbolic link stays a
// link and the file it names is replaced. Safe on any thread; two callers editing one
// file at once must take turns themselves.
#pragma once

#include <functional>
#include <string>

// What an edit did: `file` is the file replaced (the target of a symbolic link), and
// `error` 0 when it was written, else the errno of the call that failed.
struct FileEdit {
    std::string file;
    int error = 0;
};

// Reads the file at `path` (empty bytes when it is missing), passes its bytes to `edit`
// and puts what `edit` returns in its place, with the old file's permission bits (0666
// less the umask for a new file). A file that cannot be read is never replaced, and a
// failure anywhere leaves the old file as it was. `edit` may throw std::bad_alloc; the
// caller catches it.
FileEdit EditWholeFile(const std::string& path,
                       const std::function<std::string(std::string)>& edit);
