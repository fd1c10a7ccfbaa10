// The window as data: every control with its name, kind, parent, text or entries, place, size,
// font and tab index, in pixels at the design font (a 6 x 12 pixel character cell). A view
// without a layout language of its own (Win32) builds its window from this table.
#pragma once

#include <string>
#include <vector>

namespace Vorlith {

struct ControlLayout {
    enum class Kind { Label, ComboBox, Button, GroupBox };
    // Labels use Calibri 12 pt (Regular, Bold) or 20.25 pt (Title); the other controls have
    // no font of their own (Control).
    enum class Font { Control, Regular, Title, Bold };

    std::string name;
    Kind kind;
    std::string parent; // empty: the window; else a group box, which places the control
    std::string text;   // labels and buttons
    std::vector<std::string> items; // combo boxes, none selected
    int x, y, width, height;
    Font font;
    int tabIndex;
};

inline constexpr int windowWidth = 877; // client area
inline constexpr int windowHeight = 537;
inline constexpr const char* windowCaption = "Vorliths";

// Group boxes come before the controls they hold.
const std::vector<ControlLayout>& windowLayout();

} // namespace Vorlith
