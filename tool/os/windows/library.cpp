// Run-time loading on Windows: LoadLibraryW by bare file name (the program's own folder comes
// first in the search), GetProcAddress, FreeLibrary. The codes are the system's own: 126 for a
// module that cannot be found, 127 for a missing export.
#include "os/platform.h"

#include <windows.h>

namespace Vorlith::os {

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

void* loadLibrary(const std::string& fileName, Failure& failure) {
    // The file name is plain ASCII ("Tessaro.dll"); the wide call takes it character by character.
    const std::wstring wide(fileName.begin(), fileName.end());
    HMODULE library = LoadLibraryW(wide.c_str());
    if (!library) {
        const DWORD code = GetLastError();
        failure = {static_cast<int>(code), fileName + ": " + systemText(code, "LoadLibraryW failed")};
    }
    return reinterpret_cast<void*>(library);
}

void* findEntryPoint(void* library, const char* name, Failure& failure) {
    if (!library) {
        failure = {entryPointErrorCode, std::string("no library loaded to look up ") + name};
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    if (!symbol) {
        const DWORD code = GetLastError();
        failure = {static_cast<int>(code), std::string(name) + ": " + systemText(code, "GetProcAddress failed")};
    }
    return reinterpret_cast<void*>(symbol);
}

void freeLibrary(void* library) {
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

} // namespace Vorlith::os
