// How much the window's layout grows on this system. The layout table is designed for a
// 6 x 12 pixel character cell (the average character width and the pixel height of the window
// font) at 96 dpi. The window font, the system's message font, grows with the screen's dpi and
// with the user's text size; the labels' Calibri grows with the dpi. Each axis grows by the
// larger of the two, so both kinds of text fit, and never shrinks below the design, since the
// Calibri labels would not shrink with it.
#pragma once

#include <windows.h>

namespace Vorlith {

struct LayoutScale {
    double x = 1.0;
    double y = 1.0;

    int width(int designed) const;  // also for x places
    int height(int designed) const; // also for y places
};

// For the given window font on the screen's dpi.
LayoutScale layoutScale(HFONT windowFont);

} // namespace Vorlith
