#include "lifecycle.h"

#include "range_catalogue.h"
#include "registry.h"

namespace tessaro {

void libraryAttach() { initFunc(); }

void libraryDetach(bool processExiting) {
    if (!processExiting)
        freeRangeCatalogue();
    closeHeldDevices(processExiting);
}

void libraryForked() { resetLocksAfterFork(); }

} // namespace tessaro
