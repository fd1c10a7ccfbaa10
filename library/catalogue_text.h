// The range-information file's text turned into a JSON document: pure, so that the size,
// byte-order-mark and first-value rules can be tested and fuzzed without a file.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro {

// Far beyond any real catalogue (a few kilobytes), and small enough that a hostile file
// costs a load little time and memory.
inline constexpr size_t maxCatalogueBytes = 4 * 1024 * 1024;

// Parses the first JSON value of text into document, skipping a UTF-8 byte-order mark;
// whatever follows that value is never looked at. Returns false with a reason when the text
// is longer than maxCatalogueBytes or its first value does not parse; document may then hold
// part of the value.
bool parseCatalogueText(std::string_view text, nlohmann::json& document, std::string& reason);

} // namespace tessaro
