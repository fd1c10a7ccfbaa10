// Run-time loading on Windows: LoadLibraryW by bare file name (the program's own folder comes
// first in the search), GetProcAddress, FreeLibrary. The codes are the system's own: 126 for a
// module that cannot be found, 127 for a missing export.
#include "library_loader.h"

#include <windows.h>

#include <utility>

namespace tessaro::client {

namespace {

// The system's text for an error code, in the 8-bit code page, without its line end.
std::string systemText(DWORD code, const char* fallback) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : std::string(fallback);
    if (text)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

} // namespace

LoadedLibrary::LoadedLibrary(const std::string& fileName, LoadFailure& failure) {
    // The file name is plain ASCII ("Tessaro.dll"); the wide call takes it character by character.
    const std::wstring wide(fileName.begin(), fileName.end());
    HMODULE library = LoadLibraryW(wide.c_str());
    if (!library) {
        const DWORD code = GetLastError();
        failure = {static_cast<int>(code), fileName + ": " + systemText(code, "LoadLibraryW failed")};
    }
    handle_ = reinterpret_cast<void*>(library);
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_)
            FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* LoadedLibrary::symbol(const char* name, LoadFailure& failure) const {
    if (!handle_) {
        failure = {entryPointErrorCode, std::string("no library loaded to look up ") + name};
        return nullptr;
    }
    FARPROC found = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!found) {
        const DWORD code = GetLastError();
        failure = {static_cast<int>(code), std::string(name) + ": " + systemText(code, "GetProcAddress failed")};
    }
    return reinterpret_cast<void*>(found);
}

} // namespace tessaro::client
