/*
 * Loads the library under test with dlopen, looks up its four exports by name into typed function
 * pointers and unloads it with dlclose on destruction. isResident checks whether the library is
 * still mapped without loading it.
 */
#include "tessaro_library.h"

#include <dlfcn.h>
#include <stdexcept>

namespace tessaro::test {

namespace {
template <typename T> T lookUp(void* handle, const char* name) {
    // dlsym returns null for a name the library does not export, so a missing export throws here
    // instead of leaving a null pointer to be called later.
    void* symbol = dlsym(handle, name);
    if (!symbol)
        throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<T>(symbol);
}
} // namespace

TessaroLibrary::TessaroLibrary(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here.
    // RTLD_LOCAL keeps its symbols out of the global namespace.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    getDevice = lookUp<EApiAIGetDevice_t>(handle_, "EApiAIGetDevice");
    delDevice = lookUp<EApiAIDelDevice_t>(handle_, "EApiAIDelDevice");
    delDeviceByAddr = lookUp<EApiAIDelDeviceByAddr_t>(handle_, "EApiAIDelDeviceByAddr");
    getDevices = lookUp<EApiAIGetDevices_t>(handle_, "EApiAIGetDevices");
}

TessaroLibrary::~TessaroLibrary() {
    if (handle_)
        dlclose(handle_);
}

bool TessaroLibrary::isResident(const std::string& path) {
    // RTLD_NOLOAD returns a handle only if the library is already loaded, and that handle adds a
    // reference, so it is closed again at once to leave the count unchanged.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace tessaro::test
