// Arbitrary bytes as the range file's text: parsing never crashes, a byte-order mark in front
// changes nothing, whatever follows a parsed value is never looked at, and a text beyond the
// size limit is refused whatever it holds.
#include "catalogue_text.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using tessaro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    std::string reason;
    const bool parsed = tessaro::parseCatalogueText(text, document, reason);
    check(parsed || !reason.empty());

    const std::string bom = "\xEF\xBB\xBF";
    if (text.compare(0, bom.size(), bom) != 0) {
        nlohmann::json withMark;
        check(tessaro::parseCatalogueText(bom + text, withMark, reason) == parsed);
        if (parsed)
            check(withMark == document);
    }
    if (parsed) {
        nlohmann::json followed;
        check(tessaro::parseCatalogueText(text + " }{ trailing", followed, reason));
        check(followed == document);
    }
    // The limit costs a few megabytes to show, so only now and then.
    if (size > 0 && data[0] == '{' && size % 64 == 0) {
        nlohmann::json big;
        const std::string padded = text + std::string(tessaro::maxCatalogueBytes + 1 - text.size(), ' ');
        check(!tessaro::parseCatalogueText(padded, big, reason));
    }
    return 0;
}
