// The control names of each panel, as the operations address them (btnIndex 1 or 2).
#pragma once

#include <array>
#include <string>

namespace Vorlith {

// Rows of a channel table; the module may have fewer channels, never a row more.
inline constexpr int rowCount = 8;

struct PanelControls {
    std::string port, search;
    std::string description, count, firmware; // identity labels
    std::string channelList, rangeList, apply, refresh;
    std::array<std::string, rowCount> number, value, range; // table rows, channel 0 to 7
};

const PanelControls& panelControls(int btnIndex);

} // namespace Vorlith
