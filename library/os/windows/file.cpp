// The range catalogue's reader on Windows: only a file on disk is read (never a device, pipe
// or console that could make the load wait), and never more than the caller's limit.
#include "os/file.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace tessaro::os {

namespace {

// After a failed look at the path: nothing there, or something that may not be opened (no
// access, held by a program that shares it with no one).
FileRead cannotOpen(const std::string& path, std::string& reason) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return FileRead::missing;
    reason = "cannot open " + path + ": error " + std::to_string(error);
    return FileRead::unreadable;
}

} // namespace

FileRead readRegularFile(const std::string& path, size_t maxSize, std::string& contents, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return cannotOpen(path, reason);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = "not a regular file: " + path;
        return FileRead::refused;
    }
    // Others may read, write or delete the file meanwhile, as with any text editor open on it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return cannotOpen(path, reason);
    FileRead result = FileRead::ok;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        reason = "not a regular file: " + path;
        result = FileRead::refused;
    } else {
        contents.clear();
        char buffer[64 * 1024];
        while (contents.size() <= maxSize) {
            const DWORD wanted = static_cast<DWORD>(std::min<size_t>(sizeof buffer, maxSize + 1 - contents.size()));
            DWORD got = 0;
            if (!ReadFile(file, buffer, wanted, &got, nullptr)) {
                reason = "cannot read " + path + ": error " + std::to_string(GetLastError());
                result = FileRead::refused;
                break;
            }
            if (got == 0)
                break;
            contents.append(buffer, got);
        }
    }
    CloseHandle(file);
    return result;
}

} // namespace tessaro::os
