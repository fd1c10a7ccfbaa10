// The files of the station page, built into the program: the page itself and the charting
// library Debian ships, so the page needs nothing from the network.
#pragma once

#include <cstddef>
#include <vector>

namespace tessaro::serve {

struct Asset {
    const char* path; // /, /assets/page.js, ...
    const char* type; // its Content-Type
    const unsigned char* data;
    size_t size;
};

const std::vector<Asset>& embeddedAssets();

} // namespace tessaro::serve
