/*
 * Maps the TESSARO_DIAGNOSTICS and TESSARO_RANGE_FILE environment variables to a diagnostics
 * target and a range catalogue path, falling back to standard output and the built-in path.
 */
#include "settings.h"

#include <cstdlib>
#include <cstring>

namespace tessaro {

DiagnosticsTarget diagnosticsTargetFrom(const char* setting) {
    if (!setting)
        return DiagnosticsTarget::standardOutput;
    if (std::strcmp(setting, "stderr") == 0)
        return DiagnosticsTarget::standardError;
    if (std::strcmp(setting, "off") == 0)
        return DiagnosticsTarget::off;
    return DiagnosticsTarget::standardOutput;
}

DiagnosticsTarget diagnosticsTargetFromEnvironment() {
    return diagnosticsTargetFrom(std::getenv("TESSARO_DIAGNOSTICS"));
}

std::string rangeFilePath(const char* builtIn) {
    const char* chosen = std::getenv("TESSARO_RANGE_FILE");
    // An empty variable counts as unset, so the built-in path is used.
    return chosen && *chosen ? std::string(chosen) : std::string(builtIn);
}

} // namespace tessaro
