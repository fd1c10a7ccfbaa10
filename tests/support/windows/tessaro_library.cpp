/*
 * Loads a library by path with LoadLibraryW, resolves its four EApiAI entry points into the member
 * function pointers, and frees the module on destruction. A library that fails to load throws with
 * GetLastError's code, and any missing export throws naming that export.
 */
#include "tessaro_library.h"

#include <windows.h>

#include <stdexcept>

namespace tessaro::test {

namespace {
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

template <typename T> T lookUp(void* handle, const char* name) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), name);
    if (!symbol)
        throw std::runtime_error(std::string("missing export ") + name);
    // FARPROC is converted through void* to reach the exported function's own pointer type.
    return reinterpret_cast<T>(reinterpret_cast<void*>(symbol));
}
} // namespace

// Found beside the test program, as Windows looks in the program's folder first.
TessaroLibrary::TessaroLibrary(const std::string& path) {
    handle_ = LoadLibraryW(widen(path).c_str());
    if (!handle_)
        throw std::runtime_error("LoadLibraryW(" + path + ") failed with " + std::to_string(GetLastError()));
    getDevice = lookUp<EApiAIGetDevice_t>(handle_, "EApiAIGetDevice");
    delDevice = lookUp<EApiAIDelDevice_t>(handle_, "EApiAIDelDevice");
    delDeviceByAddr = lookUp<EApiAIDelDeviceByAddr_t>(handle_, "EApiAIDelDeviceByAddr");
    getDevices = lookUp<EApiAIGetDevices_t>(handle_, "EApiAIGetDevices");
}

TessaroLibrary::~TessaroLibrary() {
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

// GetModuleHandleW only finds a module already loaded in this process and adds no reference, so
// this answers without loading anything.
bool TessaroLibrary::isResident(const std::string& path) { return GetModuleHandleW(widen(path).c_str()) != nullptr; }

} // namespace tessaro::test
