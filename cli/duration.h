// Durations as people type them on the command line: watch --duration, serve --history.
#pragma once

#include <string>

namespace tessaro::cli {

// "90", "90s", "10m", "1h", "1.5h", "2d": seconds; false when it is no duration (nothing, 0,
// a sign, an exponent, another unit).
bool parseDuration(const std::string& text, double& seconds);

} // namespace tessaro::cli
