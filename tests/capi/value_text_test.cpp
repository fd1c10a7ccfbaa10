// The module's value texts as numbers, without a module.
#include "value_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tessaro::capi::parseValue;
using tessaro::capi::splitValues;

// Each case pairs a text with what parseValue should give: a sign, leading zeros and a missing
// digit on one side of the point are accepted, as in "-.5" giving -0.5 and "3." giving 3.0.
// Everything else expects no value: empty text, a lone sign or point, two signs, two points, a
// space before or after, an exponent, inf, nan, a hex prefix and a comma decimal.
TEST(ValueText, ParsesWhatTheModuleWrites) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    for (const Case& c : {Case{"+01.250", 1.25}, Case{"-12.000", -12.0}, Case{"7", 7.0}, Case{"0.5", 0.5},
                          Case{"-.5", -0.5}, Case{"3.", 3.0}, Case{"+00.000", 0.0},
                          Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{".", std::nullopt},
                          Case{"+-1", std::nullopt}, Case{"1.2.3", std::nullopt}, Case{" 1", std::nullopt},
                          Case{"1 ", std::nullopt}, Case{"1e3", std::nullopt}, Case{"inf", std::nullopt},
                          Case{"nan", std::nullopt}, Case{"0x1A", std::nullopt}, Case{"1,5", std::nullopt}}) {
        // The text is streamed in quotes so that a failing case shows its exact input, including
        // the empty and space-padded ones.
        EXPECT_EQ(parseValue(c.text), c.value) << '"' << c.text << '"';
    }
}

// Each case gives a reply, the module's channel count and the expected split. "+01.250-12.000"
// with 2 channels splits before the minus into 1.25 and -12.0. Nothing comes back for one value
// where two are due, three where two are due, a first value with no sign, a trailing sign, a
// trailing space, or an empty reply for two channels. An empty reply for zero channels gives an
// empty list, not nothing.
TEST(ValueText, SplitsTheAllChannelsReplyAtEachSign) {
    struct Case {
        const char* text;
        size_t channels;
        std::optional<std::vector<double>> values;
    };
    for (const Case& c : {Case{"+01.250-12.000", 2, std::vector<double>{1.25, -12.0}},
                          Case{"-1+2-3+4-5+6-7+8", 8, std::vector<double>{-1, 2, -3, 4, -5, 6, -7, 8}},
                          Case{"", 0, std::vector<double>{}},
                          Case{"+01.250", 2, std::nullopt}, Case{"+1+2+3", 2, std::nullopt},
                          Case{"01.250-12.000", 2, std::nullopt}, Case{"+1.0+", 2, std::nullopt},
                          Case{"+1.0+2.0 ", 2, std::nullopt}, Case{"", 2, std::nullopt}}) {
        EXPECT_EQ(splitValues(c.text, c.channels), c.values) << '"' << c.text << '"';
    }
}

} // namespace
