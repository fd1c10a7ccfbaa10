// What the text and CSV output make of module text: control bytes, C1 controls and malformed
// UTF-8 escaped, everything printable kept.
#include "output_format.h"

#include <gtest/gtest.h>

namespace tessaro::cli {
namespace {

TEST(PrintableTest, EscapesWhatATerminalWouldObeyAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    } const cases[] = {
        {"plain ASCII", "TQM-5502AI +01.000", "TQM-5502AI +01.000"},
        {"escape sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"line breaks and tab", "a\r\n\tb", "a\\x0d\\x0a\\x09b"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"backslash, so the escapes stay unambiguous", "C:\\x1b", "C:\\\\x1b"},
        {"UTF-8 letters and signs", "J\xc3\xb6rg 5 \xe2\x82\xac \xf0\x9f\x98\x80", "J\xc3\xb6rg 5 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"no-break space, the first character after C1", "\xc2\xa0", "\xc2\xa0"},
        {"C1 control CSI as UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"C1 control CSI as one byte", "\x9b" "2J", "\\x9b2J"},
        {"sequence cut off at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
        {"lead byte without continuation", "\xc3(", "\\xc3("},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.what;
}

// Messages on standard error keep a Windows device path as it is named, and still escape what
// a terminal would obey.
TEST(PrintableTest, MessagesKeepBackslashesAndEscapeControlBytes) {
    EXPECT_EQ(printableMessage("no such port (\\\\.\\COM9 does not exist)"), "no such port (\\\\.\\COM9 does not exist)");
    EXPECT_EQ(printableMessage("TQM\x1b]0;owned\x07"), "TQM\\x1b]0;owned\\x07");
}

TEST(PrintableTest, TablesAndCsvRowsShowTheirCellsPrintable) {
    EXPECT_EQ(csvRow({"COM3", "TQM\x1b[2J", "a,\"b\"", "x\ny"}), "COM3,TQM\\x1b[2J,\"a,\"\"b\"\"\",x\\x0ay\n");
    // Widths count the escaped text, so the columns stay aligned.
    EXPECT_EQ(textTable({{"NAME", "FIRMWARE"}, {"A\x07", "1.00"}}), "NAME   FIRMWARE\nA\\x07  1.00\n");
}

} // namespace
} // namespace tessaro::cli
