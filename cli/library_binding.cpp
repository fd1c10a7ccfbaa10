/*
 * Opens the library with dlopen and fills the binding's three function pointers with dlsym. The
 * handle belongs to the binding and is closed by its destructor. If a lookup fails, load returns
 * null, and the unique_ptr then unloads the library.
 */
#include "library_binding.h"

#include <dlfcn.h>

namespace tessaro::cli {

namespace {

template <typename Function> bool lookUp(void* handle, const char* name, Function& function, std::string& error) {
    // Clears any earlier dlerror state before this lookup.
    dlerror();
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function)
        error = std::string(TESSARO_LIBRARY_NAME " lacks ") + name;
    return function != nullptr;
}

} // namespace

std::unique_ptr<LibraryBinding> LibraryBinding::load(std::string& error) {
    void* handle = dlopen(TESSARO_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = std::string("cannot load " TESSARO_LIBRARY_NAME ": ") + (reason ? reason : "unknown reason");
        return nullptr;
    }
    std::unique_ptr<LibraryBinding> library(new LibraryBinding(handle));
    if (!lookUp(handle, "EApiAIGetDevice", library->getDevice, error) ||
        !lookUp(handle, "EApiAIDelDeviceByAddr", library->delDeviceByAddr, error) ||
        !lookUp(handle, "EApiAIGetDevices", library->getDevices, error))
        return nullptr;
    return library;
}

LibraryBinding::~LibraryBinding() { dlclose(handle_); }

} // namespace tessaro::cli
