#include "lifecycle.h"

#include "diagnostics.h"
#include "range_catalogue.h"
#include "registry.h"

namespace tessaro {

void libraryAttach() {
    // First: the catalogue's own lines at load already go where the host asked.
    chooseDiagnostics(diagnosticsTargetFromEnvironment());
    initFunc();
}

void libraryDetach(bool processExiting) {
    if (!processExiting)
        freeRangeCatalogue();
    closeHeldDevices(processExiting);
}

void libraryForked() { resetLocksAfterFork(); }

} // namespace tessaro
