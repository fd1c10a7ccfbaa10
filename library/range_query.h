// Range lookups in the catalogue for one module, by its name and firmware version.
// Pure functions of their arguments: no I/O, no locks, and the catalogue is only read.
#pragma once

#include "tessaro.h"

#include <nlohmann/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// Whether a module with firmware `moduleVersion` may use an entry introduced in
// `entryVersion`, given the module type's versions `order`, oldest first.
bool isFwVerAtLeast(std::string_view moduleVersion, std::string_view entryVersion,
                    const nlohmann::json& order);

// codeText -> minimum, maximum, unitText. `catalogue` is null when no catalogue is loaded.
EApiStatus_t queryValRange(const nlohmann::json* catalogue, std::string_view devName,
                           std::string_view fwVersion, _AI_VALRANGE_INFO_* info);

// minimum, maximum, unitText -> codeText.
EApiStatus_t queryValRangeCode(const nlohmann::json* catalogue, std::string_view devName,
                               std::string_view fwVersion, _AI_VALRANGE_INFO_* info);

// One range the catalogue lists for a module type.
struct CatalogueRange {
    std::string code; // as the catalogue keys it: "0A"
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::string unit;
};

// The ranges a module with this name and firmware may use, in key order, read the way
// queryValRange reads one of them. EAPI_STATUS_ERROR when the catalogue is null, has no entry
// for the module type or does not follow the schema there.
EApiStatus_t queryModuleRanges(const nlohmann::json* catalogue, std::string_view devName,
                               std::string_view fwVersion, std::vector<CatalogueRange>& ranges);

} // namespace tessaro
