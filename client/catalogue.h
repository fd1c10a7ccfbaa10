// The range catalogue read the way the library reads it, for checks a front end makes before
// it sends anything: which range codes a module may be set to.
#pragma once

#include "range_query.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessaro::client {

class Catalogue {
public:
    // Reads the file at path with the library's rules (a regular file, the size limit, the
    // first JSON value); when it cannot, loaded() is false and problem() says why.
    explicit Catalogue(const std::string& path);

    bool loaded() const { return loaded_; }
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

    // The ranges a module with this name and firmware may use; empty when the catalogue has no
    // usable entry for it.
    std::vector<CatalogueRange> rangesFor(const std::string& name, const std::string& firmware) const;

private:
    std::string path_;
    bool loaded_ = false;
    std::string problem_;
    nlohmann::json document_;
};

// "0A (0..10 V), 0B (4..20 mA)": the ranges for a sentence.
std::string describeRanges(const std::vector<CatalogueRange>& ranges);

} // namespace tessaro::client
