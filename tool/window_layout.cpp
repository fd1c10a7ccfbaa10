/*
 * Builds the window's control table once and hands out that same table on each later call. Lambdas
 * fill ControlLayout in field order, so each entry reads as name, text, place, size, font and tab
 * index, with an optional parent. Fixed entries cover both device panels. The channel-table rows
 * are then appended, with control names taken from panelControls.
 */
#include "window_layout.h"

#include "panel_controls.h"

namespace Vorlith {

namespace {

using Kind = ControlLayout::Kind;
using Font = ControlLayout::Font;

std::vector<ControlLayout> makeLayout() {
    // An empty parent puts the control on the window itself; labels carry no items.
    auto label = [](const char* name, const char* text, int x, int y, int w, int h, Font font, int tab,
                    const char* parent = "") {
        return ControlLayout{name, Kind::Label, parent, text, {}, x, y, w, h, font, tab};
    };
    auto button = [](const char* name, const char* text, int x, int y, int w, int h, int tab, const char* parent = "") {
        return ControlLayout{name, Kind::Button, parent, text, {}, x, y, w, h, Font::Control, tab};
    };
    // Combo boxes take no text, only entries, and keep the controls' default font.
    auto combo = [](const char* name, std::vector<std::string> items, int x, int y, int w, int h, int tab,
                    const char* parent = "") {
        return ControlLayout{name, Kind::ComboBox, parent, "", std::move(items), x, y, w, h, Font::Control, tab};
    };
    // Group boxes take no parent argument, so they always sit directly on the window.
    auto group = [](const char* name, int x, int y, int w, int h, int tab) {
        return ControlLayout{name, Kind::GroupBox, "", "", {}, x, y, w, h, Font::Control, tab};
    };
    // Both channel combo boxes in each panel share these lists; the table selects no entry.
    const std::vector<std::string> channels = {"0", "1", "2", "3", "4", "5", "6", "7"};
    const std::vector<std::string> ranges = {"0~10V", "4~20mA"};

    // Each group box is listed before the controls it holds. Coordinates of those children, such
    // as label9 at (10, 8), count from the group box, not the window.
    std::vector<ControlLayout> layout = {
        label("label1", "Device 1", 12, 18, 107, 33, Font::Title, 0),
        label("label2", "Device 2", 465, 18, 107, 33, Font::Title, 1),
        combo("comboBox5", {}, 148, 27, 79, 20, 57),
        button("button3", "Search", 251, 25, 68, 22, 58),
        combo("comboBox6", {}, 605, 29, 79, 20, 59),
        button("button4", "Search", 712, 27, 68, 22, 60),
        label("label3", "Name:", 58, 59, 51, 19, Font::Regular, 2),
        label("label4", "Channel Number:", 58, 88, 121, 19, Font::Regular, 3),
        label("label5", "Firmware Version:", 58, 118, 125, 19, Font::Regular, 4),
        label("label8", "Name:", 511, 59, 51, 19, Font::Regular, 5),
        label("label7", "Channel Number:", 511, 88, 121, 19, Font::Regular, 6),
        label("label6", "Firmware Version:", 511, 118, 125, 19, Font::Regular, 7),
        label("label65", "None", 109, 59, 46, 19, Font::Bold, 51),
        label("label66", "None", 182, 88, 46, 19, Font::Bold, 52),
        label("label67", "None", 189, 118, 46, 19, Font::Bold, 53),
        label("label68", "None", 568, 59, 46, 19, Font::Bold, 54),
        label("label69", "None", 638, 88, 46, 19, Font::Bold, 55),
        label("label70", "None", 646, 118, 46, 19, Font::Bold, 56),
        group("groupBox1", 62, 143, 355, 68, 16),
        group("groupBox2", 515, 144, 339, 67, 17),
        label("label11", "Channel", 78, 229, 62, 19, Font::Regular, 18),
        label("label20", "Value", 165, 229, 45, 19, Font::Regular, 28),
        label("label21", "Input Range", 247, 229, 87, 19, Font::Regular, 29),
        label("label64", "Channel", 524, 229, 62, 19, Font::Regular, 47),
        label("label63", "Value", 611, 229, 45, 19, Font::Regular, 48),
        label("label62", "Input Range", 693, 229, 87, 19, Font::Regular, 49),
        group("groupBox3", 84, 249, 280, 249, 46),
        group("groupBox4", 530, 249, 280, 249, 50),
        button("RefreshBtn1", "Refresh", 175, 504, 75, 23, 61),
        button("RefreshBtn2", "Refresh", 621, 504, 75, 23, 62),
        label("label9", "Channel      Input range", 10, 8, 160, 19, Font::Regular, 8, "groupBox1"),
        combo("comboBox1", channels, 14, 30, 53, 20, 9, "groupBox1"),
        combo("comboBox2", ranges, 95, 30, 125, 20, 10, "groupBox1"),
        button("button1", "Apply", 244, 29, 83, 20, 11, "groupBox1"),
        label("label10", "Channel      Input range", 9, 8, 160, 19, Font::Regular, 12, "groupBox2"),
        combo("comboBox4", channels, 13, 30, 53, 20, 13, "groupBox2"),
        combo("comboBox3", ranges, 94, 30, 125, 20, 14, "groupBox2"),
        button("button2", "Apply", 243, 29, 83, 20, 15, "groupBox2"),
    };
    // Channel tables: number / value / range per row; rows 29 and 28 pixels apart below row 4.
    const int rowY[rowCount] = {10, 40, 70, 100, 130, 159, 187, 217};
    // Panel 1 fills groupBox3 and panel 2 fills groupBox4. Both group boxes are already in the
    // table, so the rows come after their parent.
    for (int panel = 1; panel <= 2; ++panel) {
        const PanelControls& p = panelControls(panel);
        const char* table = panel == 1 ? "groupBox3" : "groupBox4";
        for (int row = 0; row < rowCount; ++row) {
            // Each row adds three labels on one line. For row 3 the number label reads "3" at (14,
            // 100) with tab 23, the value "0.00" sits at (87, 100) with tab 33, and the range sits
            // at (182, 100) with tab 41. Both panels use the same tab indexes inside their own
            // group boxes.
            layout.push_back(ControlLayout{p.number[row], Kind::Label, table, std::to_string(row), {}, 14, rowY[row], 17,
                                           19, Font::Regular, 20 + row});
            layout.push_back(ControlLayout{p.value[row], Kind::Label, table, "0.00", {}, 87, rowY[row], 37, 19,
                                           Font::Regular, 30 + row});
            layout.push_back(ControlLayout{p.range[row], Kind::Label, table, "0~10V", {}, 182, rowY[row], 50, 19,
                                           Font::Regular, 38 + row});
        }
    }
    return layout;
}

} // namespace

const std::vector<ControlLayout>& windowLayout() {
    // A function-local static is built on the first call, and C++ makes that build thread-safe.
    // The returned reference stays valid until the program ends.
    static const std::vector<ControlLayout> layout = makeLayout();
    return layout;
}

} // namespace Vorlith
