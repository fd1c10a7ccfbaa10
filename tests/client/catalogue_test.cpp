// The catalogue as a front end reads it to check a range code before sending it: the codes a
// module may use, by its name and firmware, and a clear word when the file is unusable.
#include "catalogue.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using tessaro::client::Catalogue;
using tessaro::client::describeRanges;
using tessaro::test::IsolatedDir;

TEST(Catalogue, ListsTheRangesAModuleMayUseByItsFirmware) {
    IsolatedDir dir;
    std::ofstream(dir.path() + "/catalogue.json") << tessaro::test::exampleCatalogue();
    const Catalogue catalogue(dir.path() + "/catalogue.json");
    ASSERT_TRUE(catalogue.loaded()) << catalogue.problem();
    struct Case {
        const char* name;
        const char* firmware;
        const char* ranges;
    };
    for (const Case& c : {Case{"TQM-5502AI", "1.00", "0A (0..10 V), 0B (4..20 mA)"},
                          Case{"TQM-5502AI", "2.00", "0A (0..10 V), 0B (4..20 mA), 0C (0..20 mA)"},
                          Case{"TQM-5508AI", "1.00", "0A (0..10 V)"}, Case{"TQM-9999AI", "1.00", ""},
                          Case{"TQM-5502AI", "9.99", ""}}) {
        EXPECT_EQ(describeRanges(catalogue.rangesFor(c.name, c.firmware)), c.ranges) << c.name << " " << c.firmware;
    }
}

TEST(Catalogue, SaysWhyAFileCannotServe) {
    IsolatedDir dir;
    std::ofstream(dir.path() + "/broken.json") << "{\"TQM-5502AI\": ";
    struct Case {
        std::string path;
        std::string problem;
    };
    for (const Case& c : {Case{dir.path() + "/missing.json", "cannot open the range catalogue " + dir.path() + "/missing.json"},
                          Case{dir.path(), "not a regular file: " + dir.path()},
                          Case{dir.path() + "/broken.json", "the range catalogue " + dir.path() + "/broken.json does not parse"}}) {
        const Catalogue catalogue(c.path);
        EXPECT_FALSE(catalogue.loaded()) << c.path;
        EXPECT_EQ(catalogue.problem().substr(0, c.problem.size()), c.problem) << catalogue.problem();
        EXPECT_TRUE(catalogue.rangesFor("TQM-5502AI", "1.00").empty());
    }
}

// Not a missing file: the problem says why it cannot be opened.
TEST(Catalogue, SaysWhyAFileThatIsThereCannotBeOpened) {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    tessaro::test::UnreadableRangeFile unreadable;
    const Catalogue catalogue(tessaro::test::rangeFileName);
    EXPECT_FALSE(catalogue.loaded());
    EXPECT_EQ(catalogue.problem(), std::string("cannot open ") + tessaro::test::rangeFileName + ": " +
                                       tessaro::test::UnreadableRangeFile::refusal());
}

} // namespace
