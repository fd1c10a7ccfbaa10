// Owners of the Win32 handles the window and its screenshot hold: each is given back exactly
// once, also when a constructor or a drawing step throws half-way.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace Vorlith {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
// A font, bitmap or brush of our own making: GdiObject<HFONT> font(CreateFontW(...)).
template <typename Handle> using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

// A window's device context (GetDC), released to its window.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_)
            ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

struct MemoryDcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
// A memory device context of our own (CreateCompatibleDC).
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// An object selected into a device context for as long as this lives; the one it replaced is
// selected again at the end, so the object can be deleted afterwards.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() {
        if (previous_)
            SelectObject(dc_, previous_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A top-level window destroyed with its owner, unless it was destroyed before (the user closed
// it): the window procedure calls destroyed() on WM_DESTROY. DestroyWindow runs while get()
// still names the window, so its WM_DESTROY reaches the owner's handler as any other.
class OwnedWindow {
public:
    OwnedWindow() = default;
    ~OwnedWindow() {
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    void reset(HWND window) {
        if (window_)
            DestroyWindow(window_);
        window_ = window;
    }
    void destroyed() { window_ = nullptr; }
    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

} // namespace Vorlith
