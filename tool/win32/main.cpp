// Vorlith.exe: the window on Windows. It binds Tessaro.dll at run time for every operation and
// writes its diagnostic lines to standard output (seen where standard output is redirected).
#include "demo_screenshot.h"
#include "win32_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The file of --demo-screenshot FILE; empty without the option.
std::wstring demoScreenshotFile() {
    struct LocalDeleter {
        void operator()(wchar_t** memory) const { LocalFree(memory); }
    };
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalDeleter> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::wstring file;
    for (int i = 1; arguments && i + 1 < count; ++i)
        if (std::wstring(arguments.get()[i]) == L"--demo-screenshot")
            file = arguments.get()[i + 1];
    return file;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    // Themed controls: the manifest asks for common controls 6.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        const std::wstring screenshot = demoScreenshotFile();
        if (!screenshot.empty()) {
            // Nobody is there to close a box: its text goes to standard error.
            Vorlith::Win32Window form(TESSARO_LIBRARY_NAME, [](const std::wstring& text) {
                std::fprintf(stderr, "vorlith message: %s\n", Vorlith::narrow(text).c_str());
            });
            form.show(SW_SHOWNORMAL);
            return Vorlith::takeDemoScreenshot(form, screenshot) ? 0 : 1;
        }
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
