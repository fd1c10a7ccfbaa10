// Loading libTessaro at run time: one RAII handle over dlopen/LoadLibraryW, the look-up of its
// exports by name, and the failure a front end reports (the tool shows its code in a message
// box). Each operating system has its twin in os/<name>/library_loader.cpp.
#pragma once

#include "tessaro.h"

#include <string>

namespace tessaro::client {

// The codes a load failure carries. Windows reports its own (126, module not found; 127, entry
// point not found); Linux has no numbers for these failures, so it reports the ones the same
// failures carry on Windows. 127 also stands for a look-up with no library loaded.
inline constexpr int libraryLoadErrorCode = 126;
inline constexpr int entryPointErrorCode = 127;

struct LoadFailure {
    int code = 0;
    std::string text; // the platform's own words
};

class LoadedLibrary {
public:
    LoadedLibrary() = default;
    // Loads the file by name, letting the platform search for it the way it does for the
    // program itself (on Linux the executable's RUNPATH: this code is linked into the
    // executable, never into another shared library, for that reason). On failure loaded()
    // is false and failure says why.
    LoadedLibrary(const std::string& fileName, LoadFailure& failure);
    ~LoadedLibrary(); // unloads it
    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // An export by name; null (with failure set) when it is missing or nothing is loaded.
    void* symbol(const char* name, LoadFailure& failure) const;

private:
    void* handle_ = nullptr;
};

// The library's four exports. Whoever holds one of these keeps the library loaded meanwhile.
struct Exports {
    EApiAIGetDevice_t getDevice = nullptr;
    EApiAIDelDevice_t delDevice = nullptr;
    EApiAIDelDeviceByAddr_t delDeviceByAddr = nullptr;
    EApiAIGetDevices_t getDevices = nullptr;
};

// Looks up all four; false with the failure of the first one missing.
bool resolveExports(const LoadedLibrary& library, Exports& exports, LoadFailure& failure);

// A loaded library with its exports resolved, for front ends that keep it for their whole run.
struct BoundLibrary {
    LoadedLibrary library;
    Exports exports;
};
// Loads TESSARO_LIBRARY_NAME and resolves its exports; false with a sentence when it cannot:
// "cannot load libTessaro.so.1: <reason>" or "libTessaro.so.1 lacks EApiAIGetDevices".
bool bindLibrary(BoundLibrary& bound, std::string& error);

} // namespace tessaro::client
