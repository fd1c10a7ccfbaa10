// The two range queries and the firmware test, on catalogues built here.
#include "range_query.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;
using tessaro::isFwVerAtLeast;
using tessaro::queryValRange;
using tessaro::queryValRangeCode;

namespace {

constexpr const char* twoChannel = "TQM-5502AI";
constexpr const char* eightChannel = "TQM-5508AI";

// Built once, on the first call, as a function-local static and handed out by const reference.
// Each test copies it first and compares it again after its queries, so a query that changed the
// catalogue it was given would show up as inequality. In the two-channel module, "0C" needs
// firmware "1.10", while "0A" and "0B" are there from "1.00".
const json& sampleCatalogue() {
    static const json catalogue = json::parse(R"({
      "TQM-5502AI": {
        "fwVerOrder": ["1.00", "1.10", "2.00"],
        "rangeInfo": {
          "0A": { "valRangeCode": "0A", "minValue": 0, "maxValue": 10, "unit": "V",  "fwVer": "1.00" },
          "0B": { "valRangeCode": "0B", "minValue": 4, "maxValue": 20, "unit": "mA", "fwVer": "1.00" },
          "0C": { "valRangeCode": "0C", "minValue": 0, "maxValue": 20, "unit": "mA", "fwVer": "1.10" }
        }
      },
      "TQM-5508AI": {
        "fwVerOrder": ["1.00"],
        "rangeInfo": {
          "0A": { "valRangeCode": "0A", "minValue": 0, "maxValue": 10, "unit": "V",  "fwVer": "1.00" }
        }
      }
    })");
    return catalogue;
}

// A record whose every byte is set, so that a query writing where it must not shows up.
_AI_VALRANGE_INFO_ record(const char* code, int32_t minimum, int32_t maximum, const char* unit) {
    // Every byte of the record is filled with one fixed value, padding and the unused tails of the
    // text fields included. A later bytes() comparison then catches a write anywhere a query must
    // not touch.
    _AI_VALRANGE_INFO_ info;
    std::memset(&info, 0x5A, sizeof info);
    // The size field is set to the record's own size, so the queries take it as valid.
    // Queries.RecordSizeAndNullArguments overwrites it to test the size check.
    info.size = sizeof info;
    // The copies include the terminating NUL. The bytes after it keep the fill value, which
    // expectCodeFilled relies on when it compares the rest of the record.
    std::memcpy(info.codeText, code, std::strlen(code) + 1);
    info.minimum = minimum;
    info.maximum = maximum;
    std::memcpy(info.unitText, unit, std::strlen(unit) + 1);
    return info;
}

// Records for the range-by-code and the code-by-range queries.
_AI_VALRANGE_INFO_ codeRecord(const char* code) { return record(code, -77, -77, "old"); }
// The code starts as "zz", which no catalogue here holds, so expectCodeFilled can see that the
// query wrote the code it found. The range-by-code records from codeRecord start at -77, -77 and
// "old" for the same reason.
_AI_VALRANGE_INFO_ rangeRecord(int32_t minimum, int32_t maximum, const char* unit) {
    return record("zz", minimum, maximum, unit);
}

// The whole object is copied byte for byte, padding included, so two records compare equal only if
// no byte differs.
std::string bytes(const _AI_VALRANGE_INFO_& info) {
    return {reinterpret_cast<const char*>(&info), sizeof info};
}

// strnlen bounds the read to the field's size. A field with no NUL yields the full field instead
// of a read past its end.
std::string text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }
std::string codeOf(const _AI_VALRANGE_INFO_& info) { return text(info.codeText, sizeof info.codeText); }
std::string unitOf(const _AI_VALRANGE_INFO_& info) { return text(info.unitText, sizeof info.unitText); }

// What a successful range-by-code query leaves: the three outputs set, size and code as given.
void expectRangeFilled(const _AI_VALRANGE_INFO_& before, const _AI_VALRANGE_INFO_& after,
                       int32_t minimum, int32_t maximum, const std::string& unit) {
    EXPECT_EQ(after.minimum, minimum);
    EXPECT_EQ(after.maximum, maximum);
    EXPECT_EQ(unitOf(after), unit);
    // Whatever length the catalogue's unit has, byte 7 of unitText must be a NUL. A unit cut to
    // seven characters therefore stays terminated.
    EXPECT_EQ(after.unitText[7], '\0');
    // Size and code must come back exactly as given, so the range-by-code query writes only
    // minimum, maximum and unit.
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(0, std::memcmp(after.codeText, before.codeText, sizeof before.codeText));
}

// What a successful code-by-range query leaves: only the code changed.
void expectCodeFilled(const _AI_VALRANGE_INFO_& before, const _AI_VALRANGE_INFO_& after,
                      const std::string& code) {
    EXPECT_EQ(codeOf(after), code);
    // The whole codeText field of the original is copied over a copy of the result, and then all
    // bytes are compared. Only the code field may change, including its bytes past the NUL. Size,
    // numbers, unit and padding must stay as given.
    _AI_VALRANGE_INFO_ rest = after;
    std::memcpy(rest.codeText, before.codeText, sizeof rest.codeText);
    EXPECT_EQ(bytes(rest), bytes(before));
}

// A one-module catalogue with a single entry "0A" (0 to 10 V from "1.00"), patched as a case needs.
json oneEntry(const std::vector<std::pair<std::string, json>>& patches = {}) {
    // fwVerOrder also lists "1.10", so a case can ask with a known later firmware than the entry's
    // "1.00".
    json catalogue = {{twoChannel,
                       {{"fwVerOrder", {"1.00", "1.10"}},
                        {"rangeInfo",
                         {{"0A",
                           {{"valRangeCode", "0A"},
                            {"minValue", 0},
                            {"maxValue", 10},
                            {"unit", "V"},
                            {"fwVer", "1.00"}}}}}}}};
    // Each pair is a JSON pointer and a value. operator[] with a json_pointer creates missing
    // parents and replaces what is there. Patches apply in order, so a later one at the same path
    // wins.
    for (const auto& [pointer, value] : patches)
        catalogue[json::json_pointer(pointer)] = value;
    return catalogue;
}

// --- firmware test ----------------------------------------------------------------------

TEST(FwVerAtLeast, DecidesByTheOrderOfVersions) {
    const json order = {"1.00", "1.10", "2.00"};
    // The cases say how the order decides. For {"1.00", "2.00", "1.00"}, "1.00" is found at its
    // last position, index 2, and "2.00" at index 1, so module "1.00" admits entry "2.00" (2 ≥ 1).
    // A module version missing from the order is refused, and an entry version missing from it is
    // admitted. Texts are compared exactly, so "1.0" is not "1.00". Equal texts pass even with
    // order 42 or null.
    struct Case {
        const char* module;
        const char* entry;
        json order;
        bool admitted;
    } cases[] = {
        {"1.10", "1.10", order, true},
        {"2.00", "1.10", order, true},
        {"1.00", "1.10", order, false},
        {"1.10", "2.00", order, false},
        {"3.00", "1.00", order, false},   // module version not listed
        {"1.00", "0.90", order, true},    // entry version not listed
        {"1.0", "1.00", order, false},    // no trimming or numeric reading
        {"1.10", "1.1", order, true},
        {"1.0a", "1.0A", {"1.0A", "1.0a"}, true},
        {"1.0A", "1.0a", {"1.0A", "1.0a"}, false},
        {"1.00", "2.00", {"1.00", "2.00", "1.00"}, true}, // the last occurrence counts
        {"2.00", "1.00", {"1.00", "2.00", "1.00"}, false},
        {"1.10", "1.00", json::array(), false},
        {"1.00", "1.00", json::array(), true},
        {"1.00", "1.00", 42, true}, // equal texts never consult the order
        {"", "", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " vs " + c.entry + " in " + c.order.dump());
        EXPECT_EQ(isFwVerAtLeast(c.module, c.entry, c.order), c.admitted);
    }
}

// Each text parses to valid JSON that is not an array of texts; "1.1" becomes a number. Because
// "2.00" differs from "1.00", the order is read, and reading it must raise nlohmann's type_error.
TEST(FwVerAtLeast, RefusesAnOrderThatIsNotAnArrayOfTexts) {
    for (const char* text : {"null", "\"1.00\"", "1.1", "{\"1.00\": 1}", "[\"1.00\", 110, \"2.00\"]",
                             "[\"1.00\", \"2.00\", null]", "[[\"2.00\"]]"}) {
        SCOPED_TRACE(text);
        const json order = json::parse(text);
        EXPECT_THROW(isFwVerAtLeast("2.00", "1.00", order), json::type_error);
    }
}

// --- the sample catalogue ---------------------------------------------------------------

TEST(RangeByCode, SampleCatalogue) {
    // Module names and codes are matched case-sensitively: "tqm-5502ai" and "0a" give ERROR. An
    // entry needing later firmware gives UNSUPPORTED, as does module firmware "0.50", which the
    // order does not list. An unknown code or module gives ERROR.
    struct Case {
        const char* devName;
        const char* fwVersion;
        const char* code;
        EApiStatus_t status;
        int32_t minimum;
        int32_t maximum;
        const char* unit;
    } cases[] = {
        {twoChannel, "1.10", "0C", EAPI_STATUS_SUCCESS, 0, 20, "mA"},
        {twoChannel, "2.00", "0C", EAPI_STATUS_SUCCESS, 0, 20, "mA"},
        {twoChannel, "1.00", "0A", EAPI_STATUS_SUCCESS, 0, 10, "V"},
        {twoChannel, "1.00", "0B", EAPI_STATUS_SUCCESS, 4, 20, "mA"},
        {eightChannel, "1.00", "0A", EAPI_STATUS_SUCCESS, 0, 10, "V"},
        {twoChannel, "1.00", "0C", EAPI_STATUS_UNSUPPORTED, 0, 0, ""},
        {twoChannel, "0.50", "0A", EAPI_STATUS_UNSUPPORTED, 0, 0, ""}, // firmware not listed
        {twoChannel, "1.00", "0D", EAPI_STATUS_ERROR, 0, 0, ""},
        {twoChannel, "1.00", "0a", EAPI_STATUS_ERROR, 0, 0, ""},
        {twoChannel, "1.00", "", EAPI_STATUS_ERROR, 0, 0, ""},
        {eightChannel, "1.00", "0B", EAPI_STATUS_ERROR, 0, 0, ""},
        {"TQM-5504AI", "1.00", "0A", EAPI_STATUS_ERROR, 0, 0, ""},
        {"tqm-5502ai", "1.00", "0A", EAPI_STATUS_ERROR, 0, 0, ""},
        {"", "1.00", "0A", EAPI_STATUS_ERROR, 0, 0, ""},
    };
    // This is a copy for comparison; the queries below get the address of the static itself, which
    // is compared against this copy after each case.
    const json before = sampleCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.devName) + " " + c.fwVersion + " code " + c.code);
        const auto given = codeRecord(c.code);
        auto info = given;
        EXPECT_EQ(queryValRange(&sampleCatalogue(), c.devName, c.fwVersion, &info), c.status);
        // A failed query must leave every byte of the record as given, minimum, maximum and unit
        // included.
        if (c.status == EAPI_STATUS_SUCCESS)
            expectRangeFilled(given, info, c.minimum, c.maximum, c.unit);
        else
            EXPECT_EQ(bytes(info), bytes(given));
        EXPECT_EQ(sampleCatalogue(), before);
    }
}

// Entry 0A gets one number outside int32, and an added 0D holds the same 0~10 V. Keys are walked
// in sorted order, so 0A comes before 0D. The code-by-range walk must pass over 0A and answer
// "0D", yet a range-by-code query for 0A is an ERROR.
TEST(CodeByRange, AnEntryBeyond32BitsHidesNoLaterEntry) {
    for (const char* field : {"minValue", "maxValue"}) {
        for (const char* value : {"2147483648", "-2147483649", "18446744073709551615", "1e10", "-1e300"}) {
            SCOPED_TRACE(std::string(field) + " = " + value);
            json catalogue = sampleCatalogue();
            // Only this copy is changed; the static sample stays as it is.
            catalogue["TQM-5502AI"]["rangeInfo"]["0A"][field] = json::parse(value);
            catalogue["TQM-5502AI"]["rangeInfo"]["0D"] =
                json::parse(R"({"valRangeCode": "0D", "minValue": 0, "maxValue": 10, "unit": "V", "fwVer": "1.00"})");
            auto info = rangeRecord(0, 10, "V");
            EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &info), EAPI_STATUS_SUCCESS);
            EXPECT_EQ(codeOf(info), "0D");
            // The range of that entry itself is still refused.
            auto byCode = codeRecord("0A");
            EXPECT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &byCode), EAPI_STATUS_ERROR);
        }
    }
}

// A match needs equal minimum and maximum, the exact unit text ("v" and "V " fail) and admitted
// firmware. A known module without a matching entry gives UNSUPPORTED, as 4~20 mA on the
// eight-channel type shows. An unknown module gives ERROR.
TEST(CodeByRange, SampleCatalogue) {
    struct Case {
        const char* devName;
        const char* fwVersion;
        int32_t minimum;
        int32_t maximum;
        const char* unit;
        EApiStatus_t status;
        const char* code;
    } cases[] = {
        {twoChannel, "2.00", 4, 20, "mA", EAPI_STATUS_SUCCESS, "0B"},
        {twoChannel, "1.00", 0, 10, "V", EAPI_STATUS_SUCCESS, "0A"},
        {twoChannel, "1.10", 0, 20, "mA", EAPI_STATUS_SUCCESS, "0C"},
        {eightChannel, "1.00", 0, 10, "V", EAPI_STATUS_SUCCESS, "0A"},
        {twoChannel, "1.00", 0, 20, "mA", EAPI_STATUS_UNSUPPORTED, ""}, // only "0C", from "1.10"
        {twoChannel, "1.00", 0, 10, "v", EAPI_STATUS_UNSUPPORTED, ""},
        {twoChannel, "1.00", 0, 10, "V ", EAPI_STATUS_UNSUPPORTED, ""},
        {twoChannel, "1.00", 0, 11, "V", EAPI_STATUS_UNSUPPORTED, ""},
        {twoChannel, "1.00", 1, 10, "V", EAPI_STATUS_UNSUPPORTED, ""},
        {twoChannel, "0.50", 0, 10, "V", EAPI_STATUS_UNSUPPORTED, ""},
        {eightChannel, "1.00", 4, 20, "mA", EAPI_STATUS_UNSUPPORTED, ""},
        {"TQM-5504AI", "1.00", 0, 10, "V", EAPI_STATUS_ERROR, ""},
    };
    const json before = sampleCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.devName) + " " + c.fwVersion + " " + std::to_string(c.minimum) +
                     "~" + std::to_string(c.maximum) + c.unit);
        const auto given = rangeRecord(c.minimum, c.maximum, c.unit);
        auto info = given;
        EXPECT_EQ(queryValRangeCode(&sampleCatalogue(), c.devName, c.fwVersion, &info), c.status);
        if (c.status == EAPI_STATUS_SUCCESS)
            expectCodeFilled(given, info, c.code);
        else
            EXPECT_EQ(bytes(info), bytes(given));
        EXPECT_EQ(sampleCatalogue(), before);
    }
}

// A failed look-up must not leave a member behind that a later walk would trip over.
TEST(CodeByRange, AnswersAsBeforeAfterAFailedRangeLookup) {
    // The next two look-ups fail, one on an unknown code and one on an unknown module. The
    // catalogue must still equal this copy afterwards, and the code-by-range query must still find
    // "0B".
    const json before = sampleCatalogue();
    auto missing = codeRecord("0D");
    EXPECT_EQ(queryValRange(&sampleCatalogue(), twoChannel, "2.00", &missing), EAPI_STATUS_ERROR);
    auto unknown = codeRecord("0A");
    EXPECT_EQ(queryValRange(&sampleCatalogue(), "TQM-9999AI", "2.00", &unknown), EAPI_STATUS_ERROR);
    EXPECT_EQ(sampleCatalogue(), before);

    auto info = rangeRecord(4, 20, "mA");
    EXPECT_EQ(queryValRangeCode(&sampleCatalogue(), twoChannel, "2.00", &info), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(codeOf(info), "0B");
}

// A size of 0 or 23 is refused with INVALID_PARAMETER. 24 and anything larger, up to 0xFFFFFFFF,
// is accepted. A refused record stays byte for byte as given.
TEST(Queries, RecordSizeAndNullArguments) {
    const json& catalogue = sampleCatalogue();
    struct Case {
        uint32_t size;
        EApiStatus_t status;
    } cases[] = {{0, EAPI_STATUS_INVALID_PARAMETER},
                 {23, EAPI_STATUS_INVALID_PARAMETER},
                 {24, EAPI_STATUS_SUCCESS},
                 {100, EAPI_STATUS_SUCCESS},
                 {0xFFFFFFFFu, EAPI_STATUS_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        auto byCode = codeRecord("0A");
        byCode.size = c.size;
        const auto byCodeGiven = byCode;
        EXPECT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &byCode), c.status);
        auto byRange = rangeRecord(0, 10, "V");
        byRange.size = c.size;
        const auto byRangeGiven = byRange;
        EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &byRange), c.status);
        if (c.status != EAPI_STATUS_SUCCESS) {
            EXPECT_EQ(bytes(byCode), bytes(byCodeGiven));
            EXPECT_EQ(bytes(byRange), bytes(byRangeGiven));
        }
    }

    // The record is checked before the catalogue.
    EXPECT_EQ(queryValRange(nullptr, twoChannel, "1.00", nullptr), EAPI_STATUS_INVALID_PARAMETER);
    // A null record is refused with INVALID_PARAMETER even when the catalogue is null too.
    EXPECT_EQ(queryValRangeCode(nullptr, twoChannel, "1.00", nullptr), EAPI_STATUS_INVALID_PARAMETER);
    auto small = codeRecord("0A");
    small.size = 23;
    // A too-small size with a null catalogue still gives INVALID_PARAMETER, not ERROR. This is the
    // order the comment above states.
    EXPECT_EQ(queryValRange(nullptr, twoChannel, "1.00", &small), EAPI_STATUS_INVALID_PARAMETER);

    // No catalogue loaded.
    const auto byCodeGiven = codeRecord("0A");
    auto byCode = byCodeGiven;
    // With a sound record and no catalogue, each query gives ERROR and leaves the record
    // untouched.
    EXPECT_EQ(queryValRange(nullptr, twoChannel, "1.00", &byCode), EAPI_STATUS_ERROR);
    EXPECT_EQ(bytes(byCode), bytes(byCodeGiven));
    const auto byRangeGiven = rangeRecord(0, 10, "V");
    auto byRange = byRangeGiven;
    EXPECT_EQ(queryValRangeCode(nullptr, twoChannel, "1.00", &byRange), EAPI_STATUS_ERROR);
    EXPECT_EQ(bytes(byRange), bytes(byRangeGiven));
}

// The names and versions come from the device object's fields: only the text up to their
// NUL may count, and a record's code without a NUL must not be read past its field.
TEST(Queries, TextsAreTakenExactly) {
    const json& catalogue = sampleCatalogue();
    auto unterminated = codeRecord("0A");
    // "0A00" is written over the code with no terminator, and the bytes after it keep the fill
    // value. The expected ERROR shows the query does not take the field as "0A".
    std::memcpy(unterminated.codeText, "0A00", 4);
    EXPECT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &unterminated), EAPI_STATUS_ERROR);

    // These are twelve characters with a NUL inside. As a std::string all twelve count, so no
    // module matches. The view built from c_str() stops at the NUL and finds the two-channel
    // module.
    const std::string withNul("TQM-5502AI\0x", 12);
    auto info = codeRecord("0A");
    EXPECT_EQ(queryValRange(&catalogue, withNul, "1.00", &info), EAPI_STATUS_ERROR);
    EXPECT_EQ(queryValRange(&catalogue, std::string_view(withNul.c_str()), "1.00", &info),
              EAPI_STATUS_SUCCESS);
}

// --- numbers, units and codes -----------------------------------------------------------

TEST(Queries, NumberKindsReadAndCompareDifferently) {
    // The range-by-code query reads catalogue numbers into int32, dropping the fraction toward
    // zero: 9.5 gives 9, -0.5 gives 0, -9.9 gives -9 and true gives 1. The code-by-range query
    // compares by the JSON value's own kind, so a fraction never equals the truncated int32, and a
    // boolean never matches, not even false against 0.
    struct Case {
        const char* name;
        json minValue;
        json maxValue;
        int32_t minimum; // as the range-by-code query reads them
        int32_t maximum;
        bool matched; // whether a record with those numbers finds the entry
    } cases[] = {
        {"integers", 0, 10, 0, 10, true},
        {"10.0", 0, 10.0, 0, 10, true},
        {"whole doubles", 4.0, 20.0, 4, 20, true},
        {"9.5", 0, 9.5, 0, 9, false},
        {"-0.5", -0.5, 10, 0, 10, false},
        {"-9.9", -9.9, 10, -9, 10, false},
        {"true", true, 10, 1, 10, false},
        {"false", false, 10, 0, 10, false},
        {"int32 limits", INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, true},
        {"unsigned int32 max", 0, static_cast<uint64_t>(INT32_MAX), 0, INT32_MAX, true},
        {"fraction below int32 max", 0, 2147483647.75, 0, INT32_MAX, false},
        {"fraction above int32 min", -2147483648.5, 0, INT32_MIN, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json catalogue =
            oneEntry({{"/TQM-5502AI/rangeInfo/0A/minValue", c.minValue},
                      {"/TQM-5502AI/rangeInfo/0A/maxValue", c.maxValue}});

        const auto byCodeGiven = codeRecord("0A");
        auto byCode = byCodeGiven;
        // ASSERT stops the test here, because the later checks assume the entry was read.
        ASSERT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &byCode), EAPI_STATUS_SUCCESS);
        expectRangeFilled(byCodeGiven, byCode, c.minimum, c.maximum, "V");

        const auto byRangeGiven = rangeRecord(c.minimum, c.maximum, "V");
        auto byRange = byRangeGiven;
        // The record asks with the numbers exactly as read back. A match therefore depends only on
        // whether the catalogue value equals them as a number.
        if (c.matched) {
            EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &byRange), EAPI_STATUS_SUCCESS);
            expectCodeFilled(byRangeGiven, byRange, "0A");
        } else {
            EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &byRange), EAPI_STATUS_UNSUPPORTED);
            EXPECT_EQ(bytes(byRange), bytes(byRangeGiven));
        }
    }
}

// The first two units are longer than seven characters and come back cut to "abcdefg".
TEST(Queries, UnitTextsAreCutToTheFieldAndComparedWhole) {
    struct Case {
        const char* unit;      // in the catalogue
        const char* unitText;  // what the range-by-code query writes
    } cases[] = {
        {"abcdefghi", "abcdefg"},
        {"abcdefgh", "abcdefg"},
        {"abcdefg", "abcdefg"},
        {"mA", "mA"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const json catalogue = oneEntry({{"/TQM-5502AI/rangeInfo/0A/unit", c.unit}});
        const auto given = codeRecord("0A");
        auto info = given;
        ASSERT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &info), EAPI_STATUS_SUCCESS);
        expectRangeFilled(given, info, 0, 10, c.unitText);

        // The cut text is not the unit: only a unit that fits can be asked for.
        const bool fits = std::strlen(c.unit) <= 7;
        auto byRange = rangeRecord(0, 10, c.unitText);
        EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &byRange),
                  fits ? EAPI_STATUS_SUCCESS : EAPI_STATUS_UNSUPPORTED);
    }
}

// nlohmann::json keeps object keys sorted, so "0A" precedes "1A", and "B" precedes "a" because
// upper-case letters sort first. The walk answers with the first entry that matches and whose
// firmware is admitted. With firmware "1.00", 0A needs "1.10" and is passed over, so 1A answers;
// with "1.10", 0A does. The code written is the entry's valRangeCode, not its key, and a
// three-character code is accepted.
TEST(CodeByRange, FirstAdmittedMatchInKeyOrderWins) {
    const auto entry = [](const char* code, const char* fwVer) {
        return json{{"valRangeCode", code}, {"minValue", 0}, {"maxValue", 10}, {"unit", "V"},
                    {"fwVer", fwVer}};
    };
    struct Case {
        const char* name;
        json rangeInfo;
        const char* fwVersion;
        const char* code;
    } cases[] = {
        // Written "1A" first: the document orders keys, and "0A" comes first.
        {"tie", json::parse(R"({"1A": {"valRangeCode": "1A", "minValue": 0, "maxValue": 10, "unit": "V", "fwVer": "1.00"},
                                "0A": {"valRangeCode": "0A", "minValue": 0, "maxValue": 10, "unit": "V", "fwVer": "1.00"}})"),
         "1.00", "0A"},
        {"earlier key needs later firmware", {{"0A", entry("0A", "1.10")}, {"1A", entry("1A", "1.00")}}, "1.00", "1A"},
        {"both admitted", {{"0A", entry("0A", "1.10")}, {"1A", entry("1A", "1.00")}}, "1.10", "0A"},
        {"code from the entry, not the key", {{"0A", entry("0F", "1.00")}}, "1.00", "0F"},
        {"three characters", {{"0A", entry("10A", "1.00")}}, "1.00", "10A"},
        {"upper-case key first", {{"a", entry("a", "1.00")}, {"B", entry("B", "1.00")}}, "1.00", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json catalogue = oneEntry({{"/TQM-5502AI/rangeInfo", c.rangeInfo}});
        const auto given = rangeRecord(0, 10, "V");
        auto info = given;
        ASSERT_EQ(queryValRangeCode(&catalogue, twoChannel, c.fwVersion, &info), EAPI_STATUS_SUCCESS);
        expectCodeFilled(given, info, c.code);
    }
}

TEST(Queries, EmptyRangeInfo) {
    // With no entries, the range-by-code query finds no such code and gives ERROR. The
    // code-by-range query merely matches nothing and gives UNSUPPORTED.
    const json catalogue = oneEntry({{"/TQM-5502AI/rangeInfo", json::object()}});
    auto byCode = codeRecord("0A");
    EXPECT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &byCode), EAPI_STATUS_ERROR);
    auto byRange = rangeRecord(0, 10, "V");
    EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &byRange), EAPI_STATUS_UNSUPPORTED);
}

TEST(Queries, EmptyFwVerOrderAdmitsOnlyTheSameVersion) {
    // With an empty order, only an equal version text passes. "1.10" and "0.90" are both absent
    // from the order, so both are refused by both queries.
    const json catalogue = oneEntry({{"/TQM-5502AI/fwVerOrder", json::array()}});
    struct Case {
        const char* fwVersion;
        EApiStatus_t status;
    } cases[] = {{"1.00", EAPI_STATUS_SUCCESS}, {"1.10", EAPI_STATUS_UNSUPPORTED}, {"0.90", EAPI_STATUS_UNSUPPORTED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fwVersion);
        auto byCode = codeRecord("0A");
        EXPECT_EQ(queryValRange(&catalogue, twoChannel, c.fwVersion, &byCode), c.status);
        auto byRange = rangeRecord(0, 10, "V");
        EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, c.fwVersion, &byRange), c.status);
    }
}

// --- catalogues that do not follow the schema -------------------------------------------

enum Asked { AskRange = 1, AskCode = 2, AskBoth = 3 };

// Each case breaks the two-channel module of the sample; the eight-channel module stays
// sound, so the same document shows that the next query still answers.
TEST(Queries, MalformedCatalogueIsAnErrorAndHarmsNothing) {
    // asked holds bit flags for the queries that must fail on this fault. valRangeCode faults
    // concern only the code-by-range query, and number faults only the range-by-code query, since
    // the code-by-range walk skips an entry whose numbers it cannot match.
    struct Case {
        const char* pointer;
        const char* value; // JSON text; null removes the member
        Asked asked;
    } cases[] = {
        {"/TQM-5502AI", "[1, 2]", AskBoth},
        {"/TQM-5502AI", "\"module\"", AskBoth},
        {"/TQM-5502AI", "7", AskBoth},
        {"/TQM-5502AI/rangeInfo", "[]", AskBoth},
        {"/TQM-5502AI/rangeInfo", "[{\"valRangeCode\": \"0A\"}]", AskBoth},
        {"/TQM-5502AI/rangeInfo", "\"0A\"", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A", "[0, 10]", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A", "\"0A\"", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A", "10", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A", "null", AskBoth}, // missing for one query, not an entry for the other
        {"/TQM-5502AI/fwVerOrder", "\"1.00\"", AskBoth},
        {"/TQM-5502AI/fwVerOrder", "{\"1.00\": 0}", AskBoth},
        {"/TQM-5502AI/fwVerOrder", "[\"1.00\", 1.1]", AskBoth},
        {"/TQM-5502AI/fwVerOrder", "[1.0, \"1.10\"]", AskBoth},
        {"/TQM-5502AI/fwVerOrder", nullptr, AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/fwVer", nullptr, AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/fwVer", "1.0", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/fwVer", "[\"1.00\"]", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/unit", nullptr, AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/unit", "1", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/unit", "[\"V\"]", AskBoth},
        {"/TQM-5502AI/rangeInfo/0A/valRangeCode", nullptr, AskCode},
        {"/TQM-5502AI/rangeInfo/0A/valRangeCode", "10", AskCode},
        {"/TQM-5502AI/rangeInfo/0A/valRangeCode", "\"0A00\"", AskCode},
        {"/TQM-5502AI/rangeInfo/0A/minValue", nullptr, AskRange},
        {"/TQM-5502AI/rangeInfo/0A/minValue", "null", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/minValue", "\"0\"", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/minValue", "[0]", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/maxValue", "{}", AskRange},
        // Beyond 32 bits: the range has no value, while the code-by-range walk only finds the
        // entry unequal (see AnEntryBeyond32BitsHidesNoLaterEntry).
        {"/TQM-5502AI/rangeInfo/0A/minValue", "2147483648", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/minValue", "-2147483649", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/minValue", "-2147483649.0", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/maxValue", "4294967306", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/maxValue", "18446744073709551615", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/maxValue", "2147483648.0", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/maxValue", "1e10", AskRange},
        {"/TQM-5502AI/rangeInfo/0A/maxValue", "-1e300", AskRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + (c.value ? c.value : "(removed)"));
        json catalogue = sampleCatalogue();
        const json::json_pointer pointer(c.pointer);
        // A null value means remove the member. The text "null" instead stores a JSON null, which
        // is a different fault.
        if (c.value)
            catalogue[pointer] = json::parse(c.value);
        else
            catalogue[pointer.parent_pointer()].erase(pointer.back());
        // The queries run on this catalogue must leave it unchanged, checked against this copy
        // after both queries.
        const json before = catalogue;

        // "1.10" differs from the entry's "1.00", so fwVerOrder is consulted.
        if (c.asked & AskRange) {
            // Firmware "1.10" differs from the entry's "1.00", so each query has to read
            // fwVerOrder and the entry's fwVer.
            const auto given = codeRecord("0A");
            auto info = given;
            EXPECT_EQ(queryValRange(&catalogue, twoChannel, "1.10", &info), EAPI_STATUS_ERROR);
            EXPECT_EQ(bytes(info), bytes(given));
        }
        if (c.asked & AskCode) {
            const auto given = rangeRecord(0, 10, "V");
            auto info = given;
            EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.10", &info), EAPI_STATUS_ERROR);
            EXPECT_EQ(bytes(info), bytes(given));
        }
        EXPECT_EQ(catalogue, before);

        // On the same document, the untouched eight-channel module must still answer both queries,
        // so a failure above leaves nothing behind that harms later queries.
        auto byCode = codeRecord("0A");
        EXPECT_EQ(queryValRange(&catalogue, eightChannel, "1.00", &byCode), EAPI_STATUS_SUCCESS);
        EXPECT_EQ(byCode.maximum, 10);
        auto byRange = rangeRecord(0, 10, "V");
        EXPECT_EQ(queryValRangeCode(&catalogue, eightChannel, "1.00", &byRange), EAPI_STATUS_SUCCESS);
        EXPECT_EQ(codeOf(byRange), "0A");
    }
}

// Any top-level value that is not an object, arrays and null included, gives ERROR for both
// queries, with the record untouched.
TEST(Queries, TopLevelThatIsNotAnObject) {
    for (const char* text : {"[]", "[{\"TQM-5502AI\": {}}]", "3", "\"TQM-5502AI\"", "true", "null"}) {
        SCOPED_TRACE(text);
        const json catalogue = json::parse(text);
        const auto byCodeGiven = codeRecord("0A");
        auto byCode = byCodeGiven;
        EXPECT_EQ(queryValRange(&catalogue, twoChannel, "1.00", &byCode), EAPI_STATUS_ERROR);
        EXPECT_EQ(bytes(byCode), bytes(byCodeGiven));
        const auto byRangeGiven = rangeRecord(0, 10, "V");
        auto byRange = byRangeGiven;
        EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &byRange), EAPI_STATUS_ERROR);
        EXPECT_EQ(bytes(byRange), bytes(byRangeGiven));
    }
}

// Faults count only where a query reads: the code-by-range walk skips an entry whose numbers
// it cannot match, and never looks into one it has already turned down.
TEST(CodeByRange, SkipsEntriesItCannotMatch) {
    // 0A is copied to a sound 1A with its own code, and then only 0A is broken. The walk must pass
    // over 0A and answer "1A". In the "firmware refused" cases, fwVer "1.10" turns 0A down for
    // firmware "1.00", so its numbers and unit are never read. The same holds for the unit once
    // the minimum already differs.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, json>> patches; // on entry "0A"
    } cases[] = {
        {"minValue missing", {{"minValue", nullptr}}},
        {"minValue text", {{"minValue", "0"}}},
        {"minValue array", {{"minValue", {0}}}},
        {"maxValue object", {{"maxValue", json::object()}}},
        {"maxValue boolean", {{"maxValue", true}}},
        {"other unit, code not a text", {{"unit", "mV"}, {"valRangeCode", 10}}},
        {"firmware refused, numbers out of range", {{"fwVer", "1.10"}, {"minValue", 5e9}, {"maxValue", -1}}},
        {"firmware refused, unit missing", {{"fwVer", "1.10"}, {"unit", nullptr}}},
        {"minimum differs, maximum out of range", {{"minValue", 1}, {"maxValue", 1e20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json catalogue = oneEntry();
        json& ranges = catalogue[twoChannel]["rangeInfo"];
        // The copy is taken before the patches, so 1A keeps the sound values.
        ranges["1A"] = ranges["0A"];
        ranges["1A"]["valRangeCode"] = "1A";
        for (const auto& [key, value] : c.patches) {
            // In this list, null means remove the member; a patch cannot set a JSON null here.
            if (value.is_null())
                ranges["0A"].erase(key);
            else
                ranges["0A"][key] = value;
        }
        const auto given = rangeRecord(0, 10, "V");
        auto info = given;
        ASSERT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &info), EAPI_STATUS_SUCCESS);
        expectCodeFilled(given, info, "1A");
    }
}

// fwVerOrder is only consulted when the versions differ, and the range-by-code query never
// reads valRangeCode.
TEST(Queries, UnreadPartsNeedNotFollowTheSchema) {
    // The versions are equal, so the string fwVerOrder is never read and both queries succeed.
    const json oddOrder = oneEntry({{"/TQM-5502AI/fwVerOrder", "1.00"}});
    auto byCode = codeRecord("0A");
    EXPECT_EQ(queryValRange(&oddOrder, twoChannel, "1.00", &byCode), EAPI_STATUS_SUCCESS);
    auto byRange = rangeRecord(0, 10, "V");
    EXPECT_EQ(queryValRangeCode(&oddOrder, twoChannel, "1.00", &byRange), EAPI_STATUS_SUCCESS);

    // The range-by-code query finds the entry by its key and never reads valRangeCode, so a number
    // there is harmless.
    const json oddCode = oneEntry({{"/TQM-5502AI/rangeInfo/0A/valRangeCode", 12345}});
    auto info = codeRecord("0A");
    EXPECT_EQ(queryValRange(&oddCode, twoChannel, "1.00", &info), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(info.maximum, 10);
}

// --- the shipped example ----------------------------------------------------------------

// The tool offers 0~10 V and 4~20 mA; the example must serve both to the two-channel type and
// 0~10 V to the eight-channel one, from the first firmware on.
TEST(ExampleCatalogue, ServesTheToolsRanges) {
    // For each range the tool offers, code-by-range finds a code at firmware "1.00". Range-by-code
    // with that code must then give back the same minimum, maximum and unit.
    const json catalogue = json::parse(tessaro::test::exampleCatalogue());
    struct Case {
        const char* devName;
        int32_t minimum;
        int32_t maximum;
        const char* unit;
    } cases[] = {{twoChannel, 0, 10, "V"}, {twoChannel, 4, 20, "mA"}, {eightChannel, 0, 10, "V"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.devName) + " " + c.unit);
        auto byRange = rangeRecord(c.minimum, c.maximum, c.unit);
        ASSERT_EQ(queryValRangeCode(&catalogue, c.devName, "1.00", &byRange), EAPI_STATUS_SUCCESS);
        auto byCode = codeRecord(codeOf(byRange).c_str());
        ASSERT_EQ(queryValRange(&catalogue, c.devName, "1.00", &byCode), EAPI_STATUS_SUCCESS);
        expectRangeFilled(codeRecord(codeOf(byRange).c_str()), byCode, c.minimum, c.maximum, c.unit);
    }
    // And one range that needs a later firmware.
    auto later = rangeRecord(0, 20, "mA");
    // At "1.00", 0~20 mA is refused. At "1.10" it is found, so the example holds this range only
    // for the later firmware.
    EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.00", &later), EAPI_STATUS_UNSUPPORTED);
    EXPECT_EQ(queryValRangeCode(&catalogue, twoChannel, "1.10", &later), EAPI_STATUS_SUCCESS);
}

} // namespace
