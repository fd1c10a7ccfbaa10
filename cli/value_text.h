// The module's value texts: the all-channels reply cut into channels, and a text as a number.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaro::cli {

// The all-channels reply carries one signed value per channel, back to back
// ("+01.250-00.500"): each sign starts a value, except one that follows an exponent's E. A text that does not start with a sign gives
// nothing.
std::vector<std::string> splitChannelValues(const std::string& text);

// The number a value text stands for, when the whole text is one finite number.
std::optional<double> valueNumber(const std::string& text);

} // namespace tessaro::cli
