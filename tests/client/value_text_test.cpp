// The module's value texts as numbers, without a module: the one rule every front end uses.
#include "value_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tessaro::client::parseValue;
using tessaro::client::splitChannelTexts;

// The cases draw the accepted form: an optional sign, then digits with at most one point and at
// least one digit somewhere, as "-.5" and "3." pass while "." fails. Spaces, exponents, hex, inf,
// nan and a comma point are all refused.
TEST(ValueText, ParsesWhatTheModuleWrites) {
    struct Case {
        const char* text;
        // nullopt marks a text that must be refused, not read as zero or as a leading part of it.
        std::optional<double> value;
    };
    for (const Case& c : {Case{"+01.250", 1.25}, Case{"-12.000", -12.0}, Case{"7", 7.0}, Case{"0.5", 0.5},
                          Case{"-.5", -0.5}, Case{"3.", 3.0}, Case{"+00.000", 0.0},
                          Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{".", std::nullopt},
                          Case{"+-1", std::nullopt}, Case{"1.2.3", std::nullopt}, Case{" 1", std::nullopt},
                          Case{"1 ", std::nullopt}, Case{"1e3", std::nullopt}, Case{"+1.0e+01", std::nullopt},
                          Case{"+0x10", std::nullopt}, Case{"inf", std::nullopt}, Case{"+inf", std::nullopt},
                          Case{"nan", std::nullopt}, Case{"0x1A", std::nullopt}, Case{"1,5", std::nullopt}}) {
        EXPECT_EQ(parseValue(c.text), c.value) << '"' << c.text << '"';
    }
}

// A new text begins at every + or -, so an exponent's sign splits "+1.0e+01" and a lone trailing
// sign stays as "+". A reply that does not start with a sign gives no texts at all, as
// "01.250-12.000" and " +1" show.
TEST(ValueText, SplitsTheAllChannelsReplyAtEachSign) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* text;
        Texts texts;
    };
    for (const Case& c : {Case{"+01.250-12.000", {"+01.250", "-12.000"}},
                          Case{"-1+2-3+4-5+6-7+8", {"-1", "+2", "-3", "+4", "-5", "+6", "-7", "+8"}},
                          Case{"+01.250", {"+01.250"}},
                          // An exponent's sign starts a value too: exponents are no module's values.
                          Case{"+1.0e+01-02.000", {"+1.0e", "+01", "-02.000"}},
                          Case{"+1.0+", {"+1.0", "+"}},
                          Case{"", {}}, Case{"01.250-12.000", {}}, Case{" +1", {}}}) {
        // Quoting the text in the message makes an empty or space-led case readable when it fails.
        EXPECT_EQ(splitChannelTexts(c.text), c.texts) << '"' << c.text << '"';
    }
}

} // namespace
