// A module's value texts as numbers: pure text handling, tested on its own, and the one rule
// every front end applies (the command line's JSON, the C interface, Python through it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::client {

// A value as the module writes it: an optional sign, digits, an optional point and digits
// ("+01.250", "-3", "0.5"). Anything else is no value: blanks, exponents ("+1.0e+01"),
// hexadecimal ("+0x10"), "inf" and "nan" are not what a module sends, so a reply holding them
// is garbled, not a number. Independent of the process's locale.
std::optional<double> parseValue(std::string_view text);

// The all-channels reply: the channels' values run together, each starting with its sign
// ("+01.250-02.000" is "+01.250" and "-02.000"). A text that does not start with a sign gives
// nothing.
std::vector<std::string> splitChannelTexts(std::string_view text);

} // namespace tessaro::client
