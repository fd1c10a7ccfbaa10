/*
 * Reads a small file on Linux without blocking: the open is non-blocking, only a regular file is
 * read, and reading stops one byte past the caller's limit.
 */
#include "os/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::os {

FileRead readRegularFile(const std::string& path, size_t maxSize, std::string& contents, std::string& reason) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ENOTDIR counts as missing, since a path component that is not a directory means nothing by
    // that name exists.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return FileRead::missing;
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return FileRead::unreadable;
    }
    struct stat info {};
    FileRead result = FileRead::ok;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file: " + path;
        result = FileRead::refused;
    } else {
        contents.clear();
        char buffer[64 * 1024];
        while (contents.size() <= maxSize) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                reason = "cannot read " + path + ": " + std::strerror(errno);
                result = FileRead::refused;
                break;
            }
            if (got == 0)
                break;
            // Keeps the total at maxSize + 1 bytes at most: with maxSize 10 and 8 bytes held, at
            // most 3 more are appended, which ends the loop.
            contents.append(buffer, std::min(static_cast<size_t>(got), maxSize + 1 - contents.size()));
        }
    }
    close(fd);
    return result;
}

} // namespace tessaro::os
