// Where the library's diagnostic lines go ("COM connect err=0x8", "Failed to connect COM3",
// the catalogue's lines at load): standard output unless the host chose otherwise through
// $TESSARO_DIAGNOSTICS when the library was loaded.
#pragma once

#include "settings.h"

#include <cstdio>
#include <ostream>

namespace tessaro {

// Set once at load, before any export can be called; read without a lock afterwards.
void chooseDiagnostics(DiagnosticsTarget target);

// The stream for formatted lines, and the C++ stream for the others; null when lines are off.
// Both lead to the same file descriptor, so lines keep their order.
std::FILE* diagnosticsFile();
std::ostream* diagnosticsStream();

} // namespace tessaro
