/*
 * Measures the screen's vertical dpi and the window font's cell on the screen's device context,
 * putting the previous font back before releasing it; width and height multiply a designed size by
 * the factor and round to whole pixels.
 */
#include "layout_scale.h"

#include <algorithm>
#include <cmath>

namespace Vorlith {

namespace {

constexpr double designCellWidth = 6.0;
constexpr double designCellHeight = 12.0;
constexpr double designDpi = 96.0;

} // namespace

int LayoutScale::width(int designed) const { return static_cast<int>(std::lround(designed * x)); }

int LayoutScale::height(int designed) const { return static_cast<int>(std::lround(designed * y)); }

LayoutScale layoutScale(HFONT windowFont) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    HGDIOBJ previous = SelectObject(screen, windowFont);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    // The pixel height of a font is its em: the cell without the leading above the letters.
    const double cellHeight = metrics.tmHeight - metrics.tmInternalLeading;
    // At 144 dpi byDpi is 1.5; an average width of 7 gives 7 / 6, about 1.17, so x is 1.5.
    const double byDpi = dpi / designDpi;
    return {std::max({1.0, byDpi, metrics.tmAveCharWidth / designCellWidth}),
            std::max({1.0, byDpi, cellHeight / designCellHeight})};
}

} // namespace Vorlith
