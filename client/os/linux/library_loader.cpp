// Run-time loading on Linux. dlopen must be called from code linked into the executable: only
// then does the executable's RUNPATH ($ORIGIN, $ORIGIN/../lib) take part in the search.
#include "library_loader.h"

#include <dlfcn.h>

#include <utility>

namespace tessaro::client {

namespace {
std::string lastDlError(const char* fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}
} // namespace

LoadedLibrary::LoadedLibrary(const std::string& fileName, LoadFailure& failure) {
    dlerror();
    handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        failure = {libraryLoadErrorCode, lastDlError("dlopen failed")};
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_)
        dlclose(handle_);
}

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_)
            dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* LoadedLibrary::symbol(const char* name, LoadFailure& failure) const {
    // A null handle would make dlsym search the whole process; there is no library to ask.
    if (!handle_) {
        failure = {entryPointErrorCode, std::string("no library loaded to look up ") + name};
        return nullptr;
    }
    dlerror();
    void* found = dlsym(handle_, name);
    if (!found)
        failure = {entryPointErrorCode, lastDlError("dlsym failed")};
    return found;
}

} // namespace tessaro::client
