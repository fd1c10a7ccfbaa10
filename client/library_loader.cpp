/*
 * Resolves the library's four exports by name, stopping at the first one missing, and loads the
 * library together with its exports for front ends that keep it bound.
 */
#include "library_loader.h"

namespace tessaro::client {

namespace {

template <typename Function>
bool lookUp(const LoadedLibrary& library, const char* name, Function& function, LoadFailure& failure,
            std::string& missing) {
    // The untyped symbol address is cast to the export's function pointer type. A null result
    // records the name so that bindLibrary can say which export is lacking.
    function = reinterpret_cast<Function>(library.symbol(name, failure));
    if (!function)
        missing = name;
    return function != nullptr;
}

bool resolve(const LoadedLibrary& library, Exports& exports, LoadFailure& failure, std::string& missing) {
    // The && chain stops at the first missing export, so failure and missing describe that one,
    // and the later pointers are left as they were.
    return lookUp(library, "EApiAIGetDevice", exports.getDevice, failure, missing) &&
           lookUp(library, "EApiAIDelDevice", exports.delDevice, failure, missing) &&
           lookUp(library, "EApiAIDelDeviceByAddr", exports.delDeviceByAddr, failure, missing) &&
           lookUp(library, "EApiAIGetDevices", exports.getDevices, failure, missing);
}

} // namespace

bool resolveExports(const LoadedLibrary& library, Exports& exports, LoadFailure& failure) {
    std::string missing;
    return resolve(library, exports, failure, missing);
}

bool bindLibrary(BoundLibrary& bound, std::string& error) {
    LoadFailure failure;
    bound.library = LoadedLibrary(TESSARO_LIBRARY_NAME, failure);
    if (!bound.library.loaded()) {
        error = "cannot load " TESSARO_LIBRARY_NAME ": " + failure.text;
        return false;
    }
    std::string missing;
    if (!resolve(bound.library, bound.exports, failure, missing)) {
        error = TESSARO_LIBRARY_NAME " lacks " + missing;
        return false;
    }
    return true;
}

} // namespace tessaro::client
