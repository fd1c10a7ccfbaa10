// libTessaro.so.1, loaded at run time by its SONAME and found through the program's RUNPATH
// (beside the program, or in ../lib), with the exports it uses looked up by name.
#pragma once

#include "tessaro.h"

#include <memory>
#include <string>

namespace tessaro::cli {

class LibraryBinding {
public:
    // Loads the library; on failure returns null and says why in error.
    static std::unique_ptr<LibraryBinding> load(std::string& error);
    ~LibraryBinding(); // unloads it
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;

    EApiAIGetDevice_t getDevice = nullptr;
    EApiAIDelDeviceByAddr_t delDeviceByAddr = nullptr;
    EApiAIGetDevices_t getDevices = nullptr;

private:
    explicit LibraryBinding(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace tessaro::cli
