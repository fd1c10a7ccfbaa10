// Vorlith.exe --demo-screenshot FILE: once the window is shown, select the second port in
// Device 2 (when there is one), press Search in both panels, save the client area as a 24-bit
// BMP to FILE and exit (status 0, or 1 when FILE cannot be written).
#pragma once

#include "win32_window.h"

namespace Vorlith {

bool takeDemoScreenshot(const Win32Window& form, const std::wstring& file);

} // namespace Vorlith
