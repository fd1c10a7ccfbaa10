/*
 * Drives the window as a user would and then photographs it: it picks the second Device 2 port,
 * clicks both Search buttons, forces a full repaint, then copies the client area through a memory
 * bitmap into a 24-bit BMP file. Each step is a SendMessageW or a direct call, so every handler
 * has finished before the next step and before the capture.
 */
#include "demo_screenshot.h"

#include "win32_handles.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace Vorlith {

namespace {

void press(const Win32Window& form, const std::string& button) {
    SendMessageW(form.control(button), BM_CLICK, 0, 0);
}

// The client area's pixels, bottom row first, as a BMP file wants them.
bool saveClientArea(HWND window, const std::wstring& file) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height means bottom-up rows, the order a BMP file stores them in.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes: a width of 101 gives 303 bytes, padded to 304.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * height);
    int rows = 0;
    {
        const WindowDc windowDc(window);
        const MemoryDc memoryDc(CreateCompatibleDC(windowDc.get()));
        const GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(windowDc.get(), width, height));
        if (!memoryDc || !bitmap)
            return false;
        {
            const Selection drawing(memoryDc.get(), bitmap.get());
            BitBlt(memoryDc.get(), 0, 0, width, height, windowDc.get(), 0, 0, SRCCOPY);
        }
        // GetDIBits wants the bitmap selected into no device context.
        rows = GetDIBits(memoryDc.get(), bitmap.get(), 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                         DIB_RGB_COLORS);
    }
    // GetDIBits returns the number of rows copied, zero on failure; anything short of the full
    // height writes no file.
    if (rows != height)
        return false;

    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    // The pixels follow the 14-byte file header and the 40-byte info header directly, at offset
    // 54, since 24-bit BI_RGB has no colour table.
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(std::filesystem::path(file), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // The stream tests false if the file could not be opened or any write failed.
    return static_cast<bool>(out);
}

} // namespace

bool takeDemoScreenshot(const Win32Window& form, const std::wstring& file) {
    HWND port2 = form.control(panelControls(2).port);
    if (SendMessageW(port2, CB_GETCOUNT, 0, 0) > 1) {
        // CB_SETCURSEL raises no notification, so the WM_COMMAND that a user's choice would send
        // is built from the box's id and CBN_SELCHANGE.
        SendMessageW(port2, CB_SETCURSEL, 1, 0);
        SendMessageW(form.window(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(port2), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(port2));
    }
    press(form, panelControls(1).search);
    press(form, panelControls(2).search);
    // Let every control paint before the picture is taken.
    RedrawWindow(form.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return saveClientArea(form.window(), file);
}

} // namespace Vorlith
