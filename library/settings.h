// What the environment of the host process may change in the library, read once when the
// library is loaded: where its diagnostic lines go and which range catalogue it reads. The
// client layer reads the same rules, so a front end checks the catalogue the library reads.
#pragma once

#include <string>

namespace tessaro {

// $TESSARO_DIAGNOSTICS: "stderr" and "off" choose those; anything else ("stdout", unset,
// empty, unknown) keeps standard output, where the lines have always gone.
enum class DiagnosticsTarget { standardOutput, standardError, off };
DiagnosticsTarget diagnosticsTargetFrom(const char* setting);
DiagnosticsTarget diagnosticsTargetFromEnvironment();

// $TESSARO_RANGE_FILE when set and not empty, else the path built into this copy.
std::string rangeFilePath(const char* builtIn);

} // namespace tessaro
