// The library's load and unload hooks on Linux. The slot locks are constant-initialised and
// need no construction, so they exist before onLoad runs and outlive onUnload.
#include "lifecycle.h"

#include <ios>
#include <pthread.h>

namespace {

// At process exit the library's static destructors run before its destructor functions; at
// dlclose they run after them. So this flag, set by a static destructor, tells onUnload which
// of the two it is in.
bool processExiting = false;
struct ExitWatch {
    ~ExitWatch() { processExiting = true; }
} exitWatch;

__attribute__((constructor)) void onLoad() {
    // Constructor functions may run before any unit's static initialisers, those of
    // <iostream> included, and the catalogue reader prints through std::cout: this makes the
    // standard streams exist whatever the link order and whatever the host (a C program has
    // no C++ streams of its own).
    std::ios_base::Init streams;
    tessaro::libraryAttach();
    // Registered for this copy of the library; glibc drops the handler again when it unloads.
    pthread_atfork(nullptr, nullptr, [] { tessaro::libraryForked(); });
}

__attribute__((destructor)) void onUnload() { tessaro::libraryDetach(processExiting); }

} // namespace
