#include "catalogue_text.h"

#include <exception>
#include <sstream>

namespace tessaro {

bool parseCatalogueText(std::string_view text, nlohmann::json& document, std::string& reason) {
    if (text.size() > maxCatalogueBytes) {
        reason = "the range file is larger than " + std::to_string(maxCatalogueBytes) + " bytes";
        return false;
    }
    // Stream extraction reads the first value only and skips a byte-order mark.
    std::istringstream stream{std::string(text)};
    try {
        stream >> document;
    } catch (const std::exception& error) {
        reason = error.what();
        return false;
    }
    return true;
}

} // namespace tessaro
