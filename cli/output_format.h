// The three output formats' building blocks: aligned text tables, CSV rows, JSON lines.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace tessaro::cli {

using Row = std::vector<std::string>;

// Text for a terminal: what a module sends is shown, never obeyed. Control bytes (C0, DEL, the
// C1 range), bytes that are not well-formed UTF-8, and line breaks become \xNN, and a
// backslash becomes \\, so the text stays unambiguous; printable ASCII and other well-formed
// UTF-8 stay as they are.
std::string printable(const std::string& text);
// The same for a message on standard error, where a backslash stays one: Windows device paths
// (\\.\COM9) are read by people there, and a control byte still cannot pass.
std::string printableMessage(const std::string& text);

// Columns padded to their widest cell and two spaces apart; the first row is the header.
// Cells are shown printable().
std::string textTable(const std::vector<Row>& rows);

// One CSV line (RFC 4180) of printable() cells: a cell with a comma, a quote or outer blanks
// is quoted, its quotes doubled.
std::string csvRow(const Row& cells);

// One line of compact JSON. Text that is not UTF-8 is replaced, never a reason to fail.
std::string jsonLine(const nlohmann::ordered_json& value);

// A value text as JSON: the number, or null when the text is not one.
nlohmann::ordered_json valueJson(const std::string& text);

// 2026-12-12T14:08:44.123Z: a time in UTC, to the millisecond; and the current time so.
std::string utcTimestamp(std::chrono::system_clock::time_point time);
std::string timestampNow();

} // namespace tessaro::cli
