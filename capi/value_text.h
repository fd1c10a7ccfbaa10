// A module's value text as numbers: pure text handling, tested on its own.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tessaro::capi {

// A value as the module writes it: an optional sign, digits, an optional point and digits
// ("+01.250", "-3", "0.5"); anything else (blanks included) is no value. Independent of the
// process's locale.
std::optional<double> parseValue(std::string_view text);

// The all-channels reply: the channels' values run together, each starting with its sign
// ("+01.250-02.000"). Nothing when the text does not split into exactly `channels` values.
std::optional<std::vector<double>> splitValues(std::string_view text, size_t channels);

} // namespace tessaro::capi
