// The library's entry point on Windows. The C runtime has constructed the static objects
// before process attach and destroys them after process detach.
#include "lifecycle.h"

#include <windows.h>

// DllMain is told whether the process is exiting.
void tessaro::watchForProcessExit() {}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        tessaro::libraryAttach();
        break;
    case DLL_PROCESS_DETACH:
        // At process exit (reserved not null) Windows has already ended the other threads,
        // possibly inside an exchange with its slot lock held, and closes every handle itself:
        // waiting for that lock would hang the exit. Tear down only at a real FreeLibrary.
        if (!reserved)
            tessaro::libraryDetach(false);
        break;
    default: // thread attach and detach: nothing to do
        break;
    }
    return TRUE;
}
