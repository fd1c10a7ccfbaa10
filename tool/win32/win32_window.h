// Vorlith's window on Windows: native controls built from the window layout table, a thin View
// over them for the presenter. Text crosses to the controls through the system's 8-bit code page
// (CP_ACP), as the library's text does.
#pragma once

#include "layout_scale.h"
#include "presenter.h"
#include "view.h"
#include "win32_handles.h"
#include "window_layout.h"

#include <windows.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlith {

class Win32Window final : public View {
public:
    // Shows a message box's text; empty: MessageBoxW, modal, OK only, no title.
    using ShowMessageFunction = std::function<void(const std::wstring& text)>;

    explicit Win32Window(std::string libraryName, ShowMessageFunction showMessage = {});
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Runs the load event once (library check, port lists), then shows the window.
    void show(int showCommand);
    HWND window() const { return window_.get(); }
    // A control by its control name; null for an unknown name.
    HWND control(const std::string& name) const;

    void setText(const std::string& control, const std::string& text) override;
    void setVisible(const std::string& control, bool visible) override;
    void setEnabled(const std::string& control, bool enabled) override;
    void setItems(const std::string& control, const std::vector<std::string>& items, int selected) override;
    std::string currentText(const std::string& control) const override;
    void showMessage(const std::string& text) override;
    void beginOperation() override;
    void endOperation() override;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(const std::string& name, int code);
    void createControls();
    void sizeLabelToText(HWND label);
    HWND find(const std::string& name) const;

    Presenter presenter_;
    ShowMessageFunction showMessage_;
    std::vector<GdiObject<HFONT>> fonts_; // the controls' fonts, deleted after the window
    std::unordered_map<std::string, HWND> controls_;  // the window's children, destroyed with it
    std::unordered_map<UINT_PTR, std::string> names_; // control id to name
    HBRUSH background_ = nullptr;         // a system brush: never deleted
    LayoutScale scale_;                   // of the layout table's places and sizes
    bool loaded_ = false;
    // Last, so it is destroyed first, while everything its last messages may reach still exists.
    OwnedWindow window_;
};

// The system's 8-bit code page to window text and back; the 8-bit text ends at a zero.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

} // namespace Vorlith
