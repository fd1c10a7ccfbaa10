/*
 * Loads a range catalogue file into a JSON document and answers which ranges a module name and
 * firmware may use. Whenever loading fails, problem_ keeps a sentence saying why.
 */
#include "catalogue.h"

#include "catalogue_text.h"
#include "os/file.h"

namespace tessaro::client {

Catalogue::Catalogue(const std::string& path) : path_(path) {
    std::string text;
    switch (tessaro::os::readRegularFile(path, maxCatalogueBytes, text, problem_)) {
    case tessaro::os::FileRead::missing:
        // Only a missing file needs a sentence of its own; for unreadable and refused files,
        // readRegularFile has already filled problem_.
        problem_ = "cannot open the range catalogue " + path;
        return;
    case tessaro::os::FileRead::unreadable: // the reason names the file and why
    case tessaro::os::FileRead::refused:
        return;
    case tessaro::os::FileRead::ok:
        break;
    }
    // A parse that throws counts as a failed parse. Its message becomes the reason, which then
    // gets the path in front.
    try {
        loaded_ = parseCatalogueText(text, document_, problem_);
    } catch (const std::exception& error) {
        problem_ = error.what();
    }
    if (!loaded_)
        problem_ = "the range catalogue " + path + " does not parse: " + problem_;
}

std::vector<CatalogueRange> Catalogue::rangesFor(const std::string& name, const std::string& firmware) const {
    std::vector<CatalogueRange> ranges;
    // A failed query may have filled part of the list, so the list is emptied to keep empty
    // meaning unusable.
    if (loaded_ && queryModuleRanges(&document_, name, firmware, ranges) != EAPI_STATUS_SUCCESS)
        ranges.clear();
    return ranges;
}

std::string describeRanges(const std::vector<CatalogueRange>& ranges) {
    std::string text;
    for (const CatalogueRange& range : ranges) {
        if (!text.empty())
            text += ", ";
        text += range.code + " (" + std::to_string(range.minimum) + ".." + std::to_string(range.maximum) + " " +
                range.unit + ")";
    }
    return text;
}

} // namespace tessaro::client
