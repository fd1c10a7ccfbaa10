// Reading a small file the library depends on (the range catalogue) without ever blocking on
// it: only a regular file is read, and never more than the caller's limit.
#pragma once

#include <cstddef>
#include <string>

namespace tessaro::os {

enum class FileRead {
    ok,         // contents holds the file, at most maxSize + 1 bytes of it
    missing,    // nothing by that name
    unreadable, // it is there but could not be opened (permissions, a link loop); reason says why
    refused,    // not a regular file, or reading failed; reason says which
};

// Opens without waiting (a FIFO or a device at the path must not hang the caller), accepts
// only a regular file and reads at most maxSize + 1 bytes, so a caller sees an over-long
// file without holding all of it.
FileRead readRegularFile(const std::string& path, size_t maxSize, std::string& contents, std::string& reason);

} // namespace tessaro::os
