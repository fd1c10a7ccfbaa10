/*
 * Turns what modules send into the command line's output: bytes become printable text for a
 * terminal or for a message, rows become aligned tables or CSV lines, values become compact JSON,
 * and times become UTC text to the millisecond. printableSequence decides which UTF-8 sequences
 * shownAsText may copy, and shownAsText escapes every other byte. textTable and csvRow pass every
 * cell through printable before they measure or quote it, so widths and quoting apply to the
 * escaped text.
 */
#include "output_format.h"

#include "value_text.h" // the client layer's value rule

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tessaro::cli {

namespace {

// The length of the well-formed UTF-8 sequence for a printable character that starts at
// text[i], or 0.
size_t printableSequence(const std::string& text, size_t i) {
    // Reads a byte as unsigned, so lead bytes above 0x7f compare by their value.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Printable ASCII runs from space up to tilde; DEL (0x7f) falls through and gets length 0.
    if (lead >= 0x20 && lead < 0x7f)
        return 1;
    size_t length = 0;
    // The lead byte sets the length. 0x80 to 0xc1 and 0xf5 upward leave it at 0: 0xc0 and 0xc1
    // could only start overlong forms, and 0xf5 upward would lie past U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    // A sequence cut off by the end of the text is refused.
    if (length == 0 || i + length > text.size())
        return 0;
    // Keeps the lead's payload bits. For length 3 the mask is 0x7f >> 3 = 0x0f, so the lead 0xe2
    // contributes 2.
    char32_t code = lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        // Each continuation byte must have the form 10xxxxxx, and each one adds six bits.
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3f);
    }
    // The smallest code each length may carry, indexed by length; anything smaller is an overlong
    // form. For example, e0 80 80 decodes to 0, which is below 0x800, so it is refused.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Surrogates (U+D800 to U+DFFF) are never characters in UTF-8.
    const bool wellFormed = code >= shortest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    // For example, c2 a0 (U+00A0) is kept as two bytes, while c2 85 falls under this rule and each
    // of its bytes is escaped.
    return wellFormed && code >= 0xa0 ? length : 0; // U+0080 to U+009F are the C1 controls
}

} // namespace

namespace {

// Walks the text once. Each step either copies one whole printable sequence or turns a single byte
// into \xNN, so a bad lead escapes only itself and the next byte is tried again as a lead.
std::string shownAsText(const std::string& text, bool doubleBackslashes) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // A backslash is printable ASCII, so it has to be caught before printableSequence if it is
        // to be doubled.
        if (text[i] == '\\' && doubleBackslashes) {
            shown += "\\\\";
            ++i;
        } else if (const size_t length = printableSequence(text, i)) {
            shown.append(text, i, length);
            i += length;
        } else {
            // Room for a backslash, x, two hex digits and the terminator: the byte 0x0a becomes
            // \x0a.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
            shown += escaped;
            ++i;
        }
    }
    return shown;
}

} // namespace

std::string printable(const std::string& text) {
    return shownAsText(text, true);
}

std::string printableMessage(const std::string& text) {
    return shownAsText(text, false);
}

std::string textTable(const std::vector<Row>& input) {
    // Works on a copy, so the caller's rows stay unescaped.
    std::vector<Row> rows = input;
    for (Row& row : rows)
        for (std::string& cell : row)
            cell = printable(cell);
    // Widths count bytes of the escaped text, so a multibyte character adds more than one.
    std::vector<size_t> widths;
    for (const Row& row : rows) {
        // Rows may differ in length, and widths grows to the longest row.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The last cell of a line is not padded. For widths 5 and the cell abc, the gap is 5 -
            // 3 + 2 = 4 spaces.
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string csvRow(const Row& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string cell = printable(cells[i]);
        // Line breaks have already become \x0a here, so only a comma, a quote, or a space at
        // either end calls for quotes.
        const bool quoted = cell.find_first_of(",\"") != std::string::npos ||
                            (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
        if (i > 0)
            line += ',';
        if (!quoted) {
            line += cell;
            continue;
        }
        line += '"';
        for (char c : cell)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\n";
}

std::string jsonLine(const nlohmann::ordered_json& value) {
    // Indent -1 gives a single line, and the replace handler writes U+FFFD for invalid UTF-8
    // instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json valueJson(const std::string& text) {
    const std::optional<double> number = client::parseValue(text);
    return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
}

std::string utcTimestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // floor rather than a cast, so times before 1970 also round down to the millisecond.
    const auto now = floor<milliseconds>(at); // system_clock counts UTC
    // Cutting at the start of the day leaves a time of day in [0, 24h) for hh_mm_ss to split. For
    // example, 1500 ms after midnight gives 00:00:01.500.
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string timestampNow() { return utcTimestamp(std::chrono::system_clock::now()); }

} // namespace tessaro::cli
