// The library's load and unload hooks on Linux. The slot locks are constant-initialised and
// need no construction, so they exist before onLoad runs and outlive onUnload.
#include "lifecycle.h"

#include <atomic>
#include <ios>
#include <pthread.h>

// Registers an exit handler for this library by name, as the compiler does for static
// objects: glibc runs it at dlclose, or at exit if the library is still loaded. (atexit() may
// be intercepted, by ThreadSanitizer for one, and its handler then outlive the library.)
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* library);
extern "C" void* __dso_handle;

namespace {

// Tells onUnload whether the process is exiting (other threads may still be inside the
// library) or the library is being unloaded (none can be). An exit handler sets it, and it
// must be registered once the program runs: exit() calls such handlers before the libraries'
// destructor functions, but those registered while the libraries a program links were set up
// (a static object's destructor, say) only after them. At dlclose the handler runs after
// onUnload, and goes with the library.
bool processExiting = false;
std::atomic<bool> exitWatched{false};

void noteProcessExit(void*) { processExiting = true; }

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

// Nothing needs the answer before a device exists, and every device comes from an acquisition.
void tessaro::watchForProcessExit() {
    if (!exitWatched.exchange(true))
        __cxa_atexit(noteProcessExit, nullptr, &__dso_handle);
}
