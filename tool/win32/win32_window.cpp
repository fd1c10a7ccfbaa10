/*
 * Serves View with plain Win32 controls. The constructor registers the window class once per
 * process and sizes the window so its client area holds the scaled design. It centres the window
 * in the work area and creates it with this as its creation parameter, so windowProcedure can hand
 * its messages to handle; createControls then makes every control of windowLayout. Controls are
 * found by name through controls_ and by command id through names_: a WM_COMMAND turns the id into
 * a name, and onCommand calls the matching presenter handler. Text crosses into the controls in
 * the system ANSI code page through widen and narrow.
 */
#include "win32_window.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace Vorlith {

namespace {

const wchar_t* const windowClass = L"VorlithForm1";
constexpr UINT_PTR firstControlId = 100;

// Calibri at a size in points for the screen's resolution.
GdiObject<HFONT> makeCalibri(double points, bool bold) {
    const int height = [&] {
        const WindowDc screen(nullptr);
        // Points become pixels as points × dpi / 72, computed in hundredths to keep 20.25: 12 pt
        // at 96 dpi is 1200 × 96 / 7200 = 16; the minus sign asks CreateFontW for that character
        // height rather than cell height.
        return -MulDiv(static_cast<int>(points * 100 + 0.5), GetDeviceCaps(screen.get(), LOGPIXELSY), 7200);
    }();
    return GdiObject<HFONT>(CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                        DEFAULT_PITCH, L"Calibri"));
}

// The system's font for controls that set none of their own.
GdiObject<HFONT> makeMessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return GdiObject<HFONT>(CreateFontIndirectW(&metrics.lfMessageFont));
}

// Shows a cursor for as long as this lives, then the one that was shown before.
class CursorScope {
public:
    explicit CursorScope(LPCWSTR cursor) : previous_(SetCursor(LoadCursorW(nullptr, cursor))) {}
    ~CursorScope() { SetCursor(previous_); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;

private:
    HCURSOR previous_;
};

std::wstring windowText(HWND control) {
    // One extra place for the terminating zero GetWindowTextW writes; the resize keeps only the
    // characters it reports copying.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

std::wstring widen(const std::string& text) {
    // The copy stops at the first zero byte, as the -1 length makes the conversion do; max(size,
    // 1) keeps the buffer non-empty when the conversion fails and returns 0, and the final copy
    // drops the terminator.
    const std::string zeroEnded(text.c_str());
    const int size = MultiByteToWideChar(CP_ACP, 0, zeroEnded.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(size, 1)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, zeroEnded.c_str(), -1, wide.data(), size);
    return std::wstring(wide.c_str());
}

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(std::max(size, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    return std::string(bytes.c_str());
}

Win32Window::Win32Window(std::string libraryName, ShowMessageFunction showMessage)
    : presenter_(*this, std::move(libraryName)), showMessage_(std::move(showMessage)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    background_ = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
    WNDCLASSEXW info{};
    // GetClassInfoExW succeeds once the class is registered, so a second window in the process
    // reuses the existing registration.
    if (!GetClassInfoExW(instance, windowClass, &info)) {
        info.cbSize = sizeof info;
        info.lpfnWndProc = windowProcedure;
        info.hInstance = instance;
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        info.hbrBackground = background_;
        info.lpszClassName = windowClass;
        info.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
        info.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
        if (!RegisterClassExW(&info))
            throw std::runtime_error("cannot register the window class");
    }
    // A fixed-size tool window with a close box only, its client area as designed, centred.
    // No WS_CLIPCHILDREN: a group box draws only its frame, the window paints what lies inside.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD extendedStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    // The scale comes from the message font, which createControls also gives the non-label
    // controls.
    scale_ = layoutScale(makeMessageFont().get());
    RECT frame{0, 0, scale_.width(windowWidth), scale_.height(windowHeight)};
    // AdjustWindowRectEx widens the rectangle by caption and borders, so the client area is
    // exactly the scaled design size.
    AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Passing this lets WM_NCCREATE store the object; window_ stays empty until CreateWindowExW
    // returns, so messages sent during creation go to DefWindowProcW.
    window_.reset(CreateWindowExW(extendedStyle, windowClass, widen(windowCaption).c_str(), style,
                                  work.left + (work.right - work.left - width) / 2,
                                  work.top + (work.bottom - work.top - height) / 2, width, height, nullptr,
                                  nullptr, instance, this));
    if (!window_.get())
        throw std::runtime_error("cannot create the window");
    createControls(); // a control that cannot be made throws: the members give back what was made
}

Win32Window::~Win32Window() = default;

// Controls in the order of their tab indexes (a group box's controls where the group box
// comes), which is the order the dialog keys move through them. Group boxes only draw a
// frame: the controls they hold are the window's children, placed inside the frame.
void Win32Window::createControls() {
    fonts_.push_back(makeMessageFont());
    fonts_.push_back(makeCalibri(12, false));
    fonts_.push_back(makeCalibri(20.25, false));
    fonts_.push_back(makeCalibri(12, true));
    // The four handles are taken by their push order: 0 the message font, 1 regular Calibri, 2 the
    // title size, 3 bold.
    const HFONT control = fonts_[0].get();
    const HFONT regular = fonts_[1].get();
    const HFONT title = fonts_[2].get();
    const HFONT bold = fonts_[3].get();

    std::unordered_map<std::string, const ControlLayout*> byName;
    for (const ControlLayout& layout : windowLayout())
        byName[layout.name] = &layout;
    std::vector<const ControlLayout*> order;
    for (const ControlLayout& layout : windowLayout())
        order.push_back(&layout);
    // A top-level control sorts by (its tab index, -1) and a child by (its group box's tab index,
    // its own), so a group box comes first and its children follow it. For example, group box 3
    // gives (3, -1), then come (3, 0) and (3, 1), then a top-level 4 at (4, -1). Ties keep layout
    // order; an unknown parent name throws out_of_range.
    auto path = [&](const ControlLayout* layout) {
        return layout->parent.empty() ? std::pair(layout->tabIndex, -1)
                                      : std::pair(byName.at(layout->parent)->tabIndex, layout->tabIndex);
    };
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return path(a) < path(b); });

    // Ids rise from 100 in tab order; names_ maps each back to its control name for WM_COMMAND.
    UINT_PTR id = firstControlId;
    for (const ControlLayout* layout : order) {
        int x = scale_.width(layout->x);
        int y = scale_.height(layout->y);
        // A child's design position is relative to its group box; each is scaled separately and
        // the two are added.
        if (!layout->parent.empty()) {
            x += scale_.width(byName.at(layout->parent)->x);
            y += scale_.height(byName.at(layout->parent)->y);
        }
        const wchar_t* className = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        const int width = scale_.width(layout->width);
        int height = scale_.height(layout->height);
        HFONT font = control;
        switch (layout->kind) {
        case ControlLayout::Kind::Label:
            style |= SS_LEFT | SS_NOPREFIX;
            font = layout->font == ControlLayout::Font::Title ? title
                   : layout->font == ControlLayout::Font::Bold ? bold
                                                                : regular;
            break;
        case ControlLayout::Kind::ComboBox:
            className = L"COMBOBOX";
            style |= CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
            height = scale_.height(200); // a combo box's height includes its drop-down list
            break;
        case ControlLayout::Kind::Button:
            className = L"BUTTON";
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case ControlLayout::Kind::GroupBox:
            className = L"BUTTON";
            style |= BS_GROUPBOX;
            break;
        }
        HWND hwnd = CreateWindowExW(0, className, widen(layout->text).c_str(), style, x, y, width, height,
                                    window_.get(), reinterpret_cast<HMENU>(id), GetModuleHandleW(nullptr), nullptr);
        if (!hwnd)
            throw std::runtime_error("cannot create the control " + layout->name);
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        for (const std::string& item : layout->items)
            SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
        if (layout->kind == ControlLayout::Kind::ComboBox)
            SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), scale_.height(layout->height) - 6);
        if (layout->kind == ControlLayout::Kind::Label)
            sizeLabelToText(hwnd);
        controls_[layout->name] = hwnd;
        names_[id] = layout->name;
        ++id;
    }
}

// A label takes the room of its text, with a sixth of the font height beside it on each side.
void Win32Window::sizeLabelToText(HWND label) {
    const std::wstring text = windowText(label);
    TEXTMETRICW metrics{};
    SIZE extent{};
    {
        const WindowDc dc(label);
        const Selection font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc.get(), &metrics);
        GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    }
    // (tmHeight + 3) / 6 is a sixth rounded to nearest: a 16-pixel font gives 3, so the label is
    // its text width plus 6 and exactly one font height tall.
    const int padding = (metrics.tmHeight + 3) / 6;
    SetWindowPos(label, nullptr, 0, 0, extent.cx + 2 * padding, metrics.tmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Erasing the background too leaves no remains of a longer previous text inside the label.
    InvalidateRect(label, nullptr, TRUE);
}

void Win32Window::show(int showCommand) {
    // The presenter's load runs once, before the window first appears; later calls only show the
    // window.
    if (!loaded_) {
        loaded_ = true;
        presenter_.load();
    }
    ShowWindow(window_.get(), showCommand);
    UpdateWindow(window_.get());
}

HWND Win32Window::control(const std::string& name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

HWND Win32Window::find(const std::string& name) const {
    HWND hwnd = control(name);
    if (!hwnd)
        throw std::logic_error("no control " + name);
    return hwnd;
}

void Win32Window::setText(const std::string& name, const std::string& text) {
    HWND label = find(name);
    SetWindowTextW(label, widen(text).c_str());
    sizeLabelToText(label);
}

void Win32Window::setVisible(const std::string& name, bool visible) {
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(find(name), visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Window::setEnabled(const std::string& name, bool enabled) { EnableWindow(find(name), enabled); }

void Win32Window::setItems(const std::string& name, const std::vector<std::string>& items, int selected) {
    HWND box = find(name);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items)
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(selected), 0); // sends no CBN_SELCHANGE
}

std::string Win32Window::currentText(const std::string& name) const {
    HWND box = find(name);
    // CB_ERR means no entry is selected, which View reports as empty text.
    const LRESULT index = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return {};
    // One extra place for the terminator; narrow ends the text there.
    std::wstring text(static_cast<size_t>(SendMessageW(box, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
    SendMessageW(box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return narrow(text);
}

void Win32Window::showMessage(const std::string& text) {
    const std::wstring wide = widen(text);
    // A function given to the constructor takes the text instead of a box, as the screenshot mode
    // in main does.
    if (showMessage_) {
        showMessage_(wide);
        return;
    }
    // The box waits for the user: the normal pointer while it shows.
    const CursorScope normal(IDC_ARROW);
    // MB_APPLMODAL with the window as owner disables it until the box is closed; the caption is
    // left empty.
    MessageBoxW(window_.get(), wide.c_str(), L"", MB_OK | MB_APPLMODAL);
}

// The wait cursor set here lasts until endOperation sets the arrow back.
void Win32Window::beginOperation() { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

// Clicks and keys that arrived while the operation ran were meant for a window that could not
// take them: they are dropped, not replayed.
void Win32Window::endOperation() {
    MSG message;
    // Each loop removes every keyboard message, then every mouse message, still queued for this
    // thread; paint, timer and posted messages stay queued.
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void Win32Window::onCommand(const std::string& name, int code) {
    // Selection changes matter only for the two port boxes; every other notification except a
    // button click is ignored.
    if (code == CBN_SELCHANGE) {
        if (name == panelControls(1).port)
            presenter_.portSelected(1);
        else if (name == panelControls(2).port)
            presenter_.portSelected(2);
        return;
    }
    if (code != BN_CLICKED)
        return;
    // Both panels are checked, so a button of either panel reaches its handler with that panel's
    // number.
    for (int panel = 1; panel <= 2; ++panel) {
        const PanelControls& p = panelControls(panel);
        if (name == p.search)
            presenter_.search(panel);
        else if (name == p.apply)
            presenter_.apply(panel);
        else if (name == p.refresh)
            presenter_.refresh(panel);
    }
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE comes before WM_CREATE and carries the this passed to CreateWindowExW; storing
    // it in GWLP_USERDATA lets every later message find the object.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // A message is handled only while window_ names this window: not during creation, and not
    // after WM_DESTROY has cleared it.
    if (self && self->window_.get() == window)
        return self->handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // The low word is the control id and the high word the notification code; ids not in
        // names_ are ignored.
        const auto found = names_.find(LOWORD(wParam));
        if (found != names_.end())
            onCommand(found->second, HIWORD(wParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        // Labels on the window's own background.
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Transparent text over the returned background_ brush puts labels and group box captions
        // on the window's own background; disabled ones take the system grey text colour.
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(reinterpret_cast<HWND>(lParam)))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        return reinterpret_cast<LRESULT>(background_);
    }
    case WM_DESTROY:
        // Clearing window_ keeps the destructor from destroying the window again; PostQuitMessage
        // ends the GetMessageW loop.
        window_.destroyed();
        PostQuitMessage(0);
        return 0;
    default:
        // window_.get() equals the window here, since handle runs only for it.
        return DefWindowProcW(window_.get(), message, wParam, lParam);
    }
}

} // namespace Vorlith
