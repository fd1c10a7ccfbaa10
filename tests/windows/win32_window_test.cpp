// Vorlith's Win32 window under wine's null graphics driver, driven through the controls' own
// messages (BM_CLICK, CB_SETCURSEL with the notification the control would send), against
// simulated modules on the Linux side.
#include "win32_window.h"

#include "module_simulator.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>

using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;
using tessaro::test::IsolatedDir;
using tessaro::test::StdoutCapture;
using Vorlith::ControlLayout;
using Vorlith::Win32Window;

namespace {

// Texts longer than 511 characters come back cut short, and the zeroed buffer always stays
// terminated.
std::wstring textOf(HWND control) {
    wchar_t text[512] = {};
    GetWindowTextW(control, text, 512);
    return text;
}

// A control's rectangle in the window's client coordinates.
RECT placeOf(const Win32Window& form, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // Treats the RECT as two POINTs and maps both corners from screen coordinates into the
    // window's client area.
    MapWindowPoints(nullptr, form.window(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// BM_CLICK makes the button run its own click handling, so the window's handler sees the same
// thing as a user click.
void click(const Win32Window& form, const std::string& button) { SendMessageW(form.control(button), BM_CLICK, 0, 0); }

void choose(const Win32Window& form, const std::string& list, int index) {
    HWND box = form.control(list);
    // Setting the selection with CB_SETCURSEL sends no notification, so the CBN_SELCHANGE that the
    // control would send is sent to the window by hand, with the control's id and handle.
    SendMessageW(box, CB_SETCURSEL, index, 0);
    SendMessageW(form.window(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
}

// Everything readable at once: every control inside the client area, a group box's controls
// inside its frame, no two controls overlapping (group boxes aside, which only frame), every
// button's text inside the button, every combo box's entries inside it and its field at least
// as high as its font.
void expectEverythingFits(const Win32Window& form) {
    RECT client{};
    GetClientRect(form.window(), &client);
    std::map<std::string, const ControlLayout*> byName;
    for (const ControlLayout& layout : Vorlith::windowLayout())
        byName[layout.name] = &layout;
    std::vector<std::pair<std::string, RECT>> placed;
    for (const ControlLayout& layout : Vorlith::windowLayout()) {
        SCOPED_TRACE(layout.name);
        HWND control = form.control(layout.name);
        const RECT place = placeOf(form, control);
        // Client coordinates start at 0, so the right and bottom of the client rectangle are its
        // width and height.
        EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= client.right && place.bottom <= client.bottom);
        if (!layout.parent.empty()) {
            const RECT frame = placeOf(form, form.control(layout.parent));
            EXPECT_TRUE(place.left >= frame.left && place.top >= frame.top && place.right <= frame.right &&
                        place.bottom <= frame.bottom);
        }
        HDC dc = GetDC(control);
        // Measures with the font the control draws with rather than the device context's default.
        // The previous object is selected back before the context is released.
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        auto widthOf = [dc](const std::wstring& text) {
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            return static_cast<int>(extent.cx);
        };
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        if (layout.kind == ControlLayout::Kind::Button) {
            // A button needs eight pixels beyond its text: text 80 pixels wide needs a button at
            // least 88 pixels wide.
            EXPECT_LE(widthOf(textOf(control)) + 8, place.right - place.left);
        }
        if (layout.kind == ControlLayout::Kind::ComboBox) {
            // Index -1 asks for the height of the selection field rather than the height of the
            // list items.
            EXPECT_GE(SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), metrics.tmHeight);
            // Each entry needs its text width plus the drop-down button, taken as the scroll bar
            // width, plus 6. For example, a 60-pixel entry with a 17-pixel scroll bar needs 83
            // pixels.
            for (const std::string& item : layout.items)
                EXPECT_LE(widthOf(Vorlith::widen(item)) + GetSystemMetrics(SM_CXVSCROLL) + 6, place.right - place.left)
                    << item;
        }
        SelectObject(dc, previous);
        ReleaseDC(control, dc);
        // Group boxes stay out of the overlap check, since the controls they frame lie inside
        // them.
        if (layout.kind != ControlLayout::Kind::GroupBox)
            placed.emplace_back(layout.name, place);
    }
    // Each pair is compared once. Rectangles that only share an edge do not intersect, because the
    // right and bottom edges lie outside a RECT.
    for (size_t a = 0; a < placed.size(); ++a)
        for (size_t b = a + 1; b < placed.size(); ++b) {
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &placed[a].second, &placed[b].second))
                << placed[a].first << " overlaps " << placed[b].first;
        }
}

// The system's message font, made larger for as long as this lives.
class LargerMessageFont {
public:
    explicit LargerMessageFont(double factor) {
        original_.cbSize = sizeof original_;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof original_, &original_, 0);
        NONCLIENTMETRICSW larger = original_;
        // Multiplying keeps the sign, so a negative character height grows just as a positive cell
        // height does: -12 at 1.5 becomes -18.
        larger.lfMessageFont.lfHeight = static_cast<LONG>(original_.lfMessageFont.lfHeight * factor);
        // Only a change that took effect is undone by the destructor, and the test checks this
        // flag before relying on the larger font.
        changed_ = SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof larger, &larger, 0);
    }
    ~LargerMessageFont() {
        if (changed_)
            SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof original_, &original_, 0);
    }
    LargerMessageFont(const LargerMessageFont&) = delete;
    LargerMessageFont& operator=(const LargerMessageFont&) = delete;
    bool changed() const { return changed_; }

private:
    NONCLIENTMETRICSW original_{};
    bool changed_ = false;
};

// The screen's dpi as the user sets it (HKCU\Control Panel\Desktop, LogPixels), for the
// processes started while this lives.
class SystemDpi {
public:
    explicit SystemDpi(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key_, nullptr);
        DWORD size = sizeof previous_;
        // Remembers whether LogPixels existed, so the destructor can restore the old value or
        // remove the value again instead of leaving the test's dpi behind.
        hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&previous_),
                                     &size) == ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~SystemDpi() {
        if (hadValue_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    SystemDpi(const SystemDpi&) = delete;
    SystemDpi& operator=(const SystemDpi&) = delete;

private:
    HKEY key_ = nullptr;
    DWORD previous_ = 0;
    bool hadValue_ = false;
};

// Runs one test of this program in a process of its own; its exit code.
DWORD runInOwnProcess(const std::wstring& test) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted in case it has spaces. The disabled-test flag lets the filter reach a
    // DISABLED_ test, which would otherwise be skipped.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A process that cannot start returns the system's error code in place of an exit code.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError();
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starts at 1 so that a failed GetExitCodeProcess reads as a failed test, not a pass.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

ModuleConfig module(const std::string& name, int channels) {
    ModuleConfig config;
    config.name = name;
    // Each channel gets range code "0A" and the reading "+0n.500" for channel n, so index 7 gives
    // "+08.500". The pattern keeps this width only up to nine channels.
    config.rangeCodes.assign(channels, "0A");
    config.values.clear();
    for (int channel = 0; channel < channels; ++channel)
        config.values.push_back("+0" + std::to_string(channel + 1) + ".500");
    return config;
}

class Win32WindowTest : public ::testing::Test {
protected:
    IsolatedDir dir;
    std::vector<std::wstring> messages;
    // Collects each binding-failure message instead of showing a box, so tests can compare the
    // texts and nothing waits for a user.
    Win32Window::ShowMessageFunction record = [this](const std::wstring& text) { messages.push_back(text); };
};

TEST_F(Win32WindowTest, ControlsAreLaidOutAsDesigned) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    Win32Window form(TESSARO_LIBRARY_NAME, record);
    form.show(SW_SHOWNOACTIVATE);
    EXPECT_EQ(textOf(form.window()), L"Vorliths");
    RECT client{};
    GetClientRect(form.window(), &client);
    EXPECT_EQ(client.right, Vorlith::windowWidth);
    EXPECT_EQ(client.bottom, Vorlith::windowHeight);

    std::map<std::string, const ControlLayout*> byName;
    for (const ControlLayout& layout : Vorlith::windowLayout())
        byName[layout.name] = &layout;
    for (const ControlLayout& layout : Vorlith::windowLayout()) {
        SCOPED_TRACE(layout.name);
        HWND control = form.control(layout.name);
        ASSERT_NE(control, nullptr);
        // A control inside a group box is placed relative to the box, so its expected place adds
        // the box's offset. at() throws if a parent is missing from the layout.
        const ControlLayout* group = layout.parent.empty() ? nullptr : byName.at(layout.parent);
        const RECT place = placeOf(form, control);
        EXPECT_EQ(place.left, layout.x + (group ? group->x : 0));
        EXPECT_EQ(place.top, layout.y + (group ? group->y : 0));
        EXPECT_TRUE(IsWindowVisible(control));
        if (layout.kind == ControlLayout::Kind::ComboBox)
            continue; // its height is the font's; its width as designed
        if (layout.kind != ControlLayout::Kind::Label) {
            EXPECT_EQ(place.right - place.left, layout.width);
            EXPECT_EQ(place.bottom - place.top, layout.height);
        }
        EXPECT_EQ(textOf(control), Vorlith::widen(layout.text));
    }
    expectEverythingFits(form);
}

// A larger system font (the user's text size) grows the window and every place and size with
// it, so the controls' larger texts fit.
TEST_F(Win32WindowTest, ScalesWithALargerSystemFont) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    const LargerMessageFont larger(1.5);
    // Without a changed font the window would not grow, and the checks below would prove nothing.
    ASSERT_TRUE(larger.changed());
    Win32Window form(TESSARO_LIBRARY_NAME, record);
    form.show(SW_SHOWNOACTIVATE);
    RECT client{};
    GetClientRect(form.window(), &client);
    EXPECT_GT(client.right, Vorlith::windowWidth * 1.3);
    EXPECT_GT(client.bottom, Vorlith::windowHeight * 1.3);
    expectEverythingFits(form);
}

// At 144 dpi (150 %) every place and size is one and a half times the design, and every text
// fits. The dpi is read when a process starts: the check runs in a process of its own.
TEST_F(Win32WindowTest, ScalesWithTheScreenDpi) {
    const SystemDpi dpi(144);
    // The child inherits the dpi set just above. A failure there gives a nonzero exit code and so
    // fails this test.
    EXPECT_EQ(runInOwnProcess(L"Win32WindowTest.DISABLED_At144Dpi"), 0u);
}

// Disabled so that a normal run skips it; it runs only in the child process started above.
TEST_F(Win32WindowTest, DISABLED_At144Dpi) {
    HDC screen = GetDC(nullptr);
    // First checks that the child really sees 144 dpi, so a failing size check below cannot come
    // from an unchanged dpi.
    ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 144);
    ReleaseDC(nullptr, screen);
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    Win32Window form(TESSARO_LIBRARY_NAME, record);
    form.show(SW_SHOWNOACTIVATE);
    RECT client{};
    GetClientRect(form.window(), &client);
    EXPECT_EQ(client.right, 1316);
    EXPECT_EQ(client.bottom, 806);

    std::map<std::string, const ControlLayout*> byName;
    for (const ControlLayout& layout : Vorlith::windowLayout())
        byName[layout.name] = &layout;
    // Rounds half up: 13 becomes 19.5 + 0.5 = 20, and 10 becomes exactly 15.
    auto scaled = [](int designed) { return static_cast<int>(designed * 1.5 + 0.5); };
    for (const ControlLayout& layout : Vorlith::windowLayout()) {
        SCOPED_TRACE(layout.name);
        const ControlLayout* group = layout.parent.empty() ? nullptr : byName.at(layout.parent);
        const RECT place = placeOf(form, form.control(layout.name));
        EXPECT_EQ(place.left, scaled(layout.x) + (group ? scaled(group->x) : 0));
        EXPECT_EQ(place.top, scaled(layout.y) + (group ? scaled(group->y) : 0));
        // Every control's place is checked, but only buttons and group boxes are checked for size.
        if (layout.kind == ControlLayout::Kind::Button || layout.kind == ControlLayout::Kind::GroupBox) {
            EXPECT_EQ(place.right - place.left, scaled(layout.width));
            EXPECT_EQ(place.bottom - place.top, scaled(layout.height));
        }
    }
    expectEverythingFits(form);
}

TEST_F(Win32WindowTest, SearchShowsBothModules) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    // Two simulated modules, with 2 and 8 channels, on COM3 and COM4.
    ModuleSimulator two(module("TQM-5502AI", 2), dir.portDir(), "COM3");
    ModuleSimulator eight(module("TQM-5508AI", 8), dir.portDir(), "COM4");
    Win32Window form(TESSARO_LIBRARY_NAME, record);
    form.show(SW_SHOWNOACTIVATE);
    // Apply on panel 1 stays disabled until a Search has found a device.
    EXPECT_FALSE(IsWindowEnabled(form.control("button1"))); // waiting for a Search
    // Selects the second port in panel 2's list before that panel's Search.
    choose(form, "comboBox6", 1);

    StdoutCapture output;
    click(form, "button3");
    click(form, "button4");
    const std::string lines = output.finish();
    // The length reported is the name's: "TQM-5502AI" has 10 characters.
    EXPECT_NE(lines.find("Device name: TQM-5502AI, length: 10\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Device name: TQM-5508AI, length: 10\n"), std::string::npos) << lines;
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(textOf(form.control("label65")), L"2 x Analog Input Interface");
    EXPECT_EQ(textOf(form.control("label66")), L"2 ch");
    EXPECT_EQ(textOf(form.control("label67")), L"1.00");
    EXPECT_EQ(textOf(form.control("label22")), L"+01.500");
    EXPECT_EQ(textOf(form.control("label30")), L"0~10V");
    EXPECT_TRUE(IsWindowEnabled(form.control("label22")));
    EXPECT_FALSE(IsWindowVisible(form.control("label24"))); // row 2 of a 2-channel module
    EXPECT_TRUE(IsWindowEnabled(form.control("button1")));
    EXPECT_EQ(textOf(form.control("label68")), L"8 x Analog Input Interface");
    EXPECT_EQ(textOf(form.control("label46")), L"+08.500"); // panel 2, row 7
    EXPECT_TRUE(IsWindowVisible(form.control("label46")));
    EXPECT_EQ(SendMessageW(form.control("comboBox3"), CB_GETCOUNT, 0, 0), 1); // 0~10V only
}

TEST_F(Win32WindowTest, MissingLibraryAndMissingExport) {
    tessaro::test::addPortTableEntry(dir, "COM3", "fakeCOM3");
    {
        // A library that does not exist fails to load with code 126, the platform's
        // module-not-found error.
        Win32Window form("TessaroMissing.dll", record);
        StdoutCapture output;
        form.show(SW_SHOWNOACTIVATE);
        click(form, "button3");
        output.finish();
        const std::wstring load = L"Error code: 126\nError: Failed to load library!";
        // One 126 arises before the Search. The Search reports another 126, then carries on and
        // reports its failed look-up of the exports with 127, the procedure-not-found error.
        EXPECT_EQ(messages, std::vector<std::wstring>({load, load, L"Error code: 127\nLine 637 Error: Failed to load library!"}));
        // Without a device, the identity label keeps "None".
        EXPECT_EQ(textOf(form.control("label65")), L"None");
    }
    messages.clear();
    // This library loads but lacks EApiAIGetDevice, so there is no 126, only one 127 per
    // operation.
    Win32Window form(NO_GET_DEVICE_LIBRARY, record);
    StdoutCapture output;
    form.show(SW_SHOWNOACTIVATE);
    click(form, "button3");
    click(form, "button1");
    click(form, "RefreshBtn1");
    output.finish();
    // Search, Apply and Refresh each report the look-up failure with their own line number in the
    // message.
    EXPECT_EQ(messages, std::vector<std::wstring>({L"Error code: 127\nLine 637 Error: Failed to load library!",
                                                   L"Error code: 127\nLine 1153 Error: Failed to load library!",
                                                   L"Error code: 127\nLine 1521 Error: Failed to load library!"}));
}

} // namespace

namespace {

// Tab moves through the focusable controls in the order of their tab indexes, a group box's
// controls where the group box comes; labels use Calibri, the other controls the system font.
TEST_F(Win32WindowTest, TabOrderAndFonts) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    tessaro::test::addPortTableEntry(dir, "COM3", "fakeCOM3");
    Win32Window form(TESSARO_LIBRARY_NAME, record);
    form.show(SW_SHOWNOACTIVATE);
    click(form, "button3"); // unlocks panel 1: its controls take part
    // Panel 2's controls are enabled by hand, because GetNextDlgTabItem skips disabled controls.
    for (const char* name : {"comboBox4", "comboBox3", "button2", "RefreshBtn2"})
        EnableWindow(form.control(name), TRUE);

    // The walk ends on comboBox1 again, which shows that Tab wraps from the last control back to
    // the first.
    const std::vector<std::string> expected = {"comboBox1", "comboBox2", "button1", "comboBox4", "comboBox3",
                                               "button2", "comboBox5", "button3", "comboBox6", "button4",
                                               "RefreshBtn1", "RefreshBtn2", "comboBox1"};
    std::map<HWND, std::string> names;
    for (const ControlLayout& layout : Vorlith::windowLayout())
        names[form.control(layout.name)] = layout.name;
    std::vector<std::string> visited = {"comboBox1"};
    HWND at = form.control("comboBox1");
    for (size_t step = 1; step < expected.size(); ++step) {
        // FALSE asks for the next control rather than the previous one.
        at = GetNextDlgTabItem(form.window(), at, FALSE);
        visited.push_back(names[at]);
    }
    EXPECT_EQ(visited, expected);

    auto faceOf = [&](const std::string& name) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form.control(name), WM_GETFONT, 0, 0)), sizeof font, &font);
        return std::wstring(font.lfFaceName);
    };
    EXPECT_EQ(faceOf("label1"), L"Calibri");
    EXPECT_EQ(faceOf("label65"), L"Calibri");
    EXPECT_NE(faceOf("button3"), L"Calibri");
}

// Clicks queued while an operation runs are dropped when it ends, not replayed.
TEST_F(Win32WindowTest, ClicksDuringAnOperationAreDropped) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator two(module("TQM-5502AI", 2), dir.portDir(), "COM3");
    Win32Window form(TESSARO_LIBRARY_NAME, record);
    form.show(SW_SHOWNOACTIVATE);
    HWND search = form.control("button3");
    RECT rect{};
    GetClientRect(search, &rect);
    // The middle of the button, in its own client coordinates, where a real click would land.
    const LPARAM centre = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    // Posted, not sent: the three clicks wait in the queue until the Search below has ended.
    for (int click = 0; click < 3; ++click) {
        PostMessageW(search, WM_LBUTTONDOWN, MK_LBUTTON, centre);
        PostMessageW(search, WM_LBUTTONUP, 0, centre);
    }

    StdoutCapture output;
    // Runs one Search synchronously while the posted clicks wait in the queue.
    SendMessageW(search, BM_CLICK, 0, 0);
    MSG message; // the message loop's turn after the click
    // Drains the queue as the message loop would after the Search; any click replayed here would
    // run another Search.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const std::string lines = output.finish();
    size_t searches = 0;
    // With one module, each Search prints one "Device name: " line, so more than one line means a
    // queued click was replayed. Searching again from at + 1 counts each line once.
    for (size_t at = lines.find("Device name: "); at != std::string::npos; at = lines.find("Device name: ", at + 1))
        ++searches;
    EXPECT_EQ(searches, 1u) << lines;
}

} // namespace
