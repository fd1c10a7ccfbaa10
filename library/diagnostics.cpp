#include "diagnostics.h"

#include <iostream>

namespace tessaro {

namespace {

// Zero-initialised: standard output, as before any choice, with no code run at load.
DiagnosticsTarget target = DiagnosticsTarget::standardOutput;

} // namespace

void chooseDiagnostics(DiagnosticsTarget chosen) { target = chosen; }

std::FILE* diagnosticsFile() {
    switch (target) {
    case DiagnosticsTarget::standardOutput: return stdout;
    case DiagnosticsTarget::standardError: return stderr;
    case DiagnosticsTarget::off: return nullptr;
    }
    return stdout;
}

std::ostream* diagnosticsStream() {
    switch (target) {
    case DiagnosticsTarget::standardOutput: return &std::cout;
    case DiagnosticsTarget::standardError: return &std::cerr;
    case DiagnosticsTarget::off: return nullptr;
    }
    return &std::cout;
}

} // namespace tessaro
