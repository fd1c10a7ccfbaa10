// Vorlith.exe: the window on Windows. It binds Tessaro.dll at run time for every operation and
// writes its diagnostic lines to standard output (seen where standard output is redirected).
#include "win32_window.h"

#include <commctrl.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    // Themed controls: the manifest asks for common controls 6.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        Vorlith::Win32Window form(TESSARO_LIBRARY_NAME);
        form.show(showCommand);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!IsDialogMessageW(form.window(), &message)) { // Tab moves between the controls
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Vorlith: %s\n", error.what());
        return 1;
    }
    return 0;
}
