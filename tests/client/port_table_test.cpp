// The port table as the client layer shows it is the one the library scans: same order, same
// limits, same VCP rule, and the same refusal of a table with an over-long entry.
#include "port_table.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessaro::client::ListedPort;
using tessaro::test::addPortTableEntry;
using tessaro::test::IsolatedDir;

std::vector<std::string> names(const std::vector<ListedPort>& ports) {
    std::vector<std::string> result;
    for (const ListedPort& port : ports)
        result.push_back(port.portName + (port.tried ? "+" : "-"));
    return result;
}

TEST(PortTable, ListsEveryComEntryInScanningOrderMarkingTheVcpPortsTried) {
    IsolatedDir dir;
    addPortTableEntry(dir, "COM10", "ttyVCP10");
    addPortTableEntry(dir, "COM2", "ttyUSB2");  // listed, not tried: no VCP in the driver's name
    addPortTableEntry(dir, "COM9", "ttyvcp9");  // VCP in any case
    addPortTableEntry(dir, "com4", "ttyVCP4");  // not an entry of the table at all
    std::vector<ListedPort> ports;
    std::string error;
    ASSERT_TRUE(tessaro::client::readPortTable(ports, error)) << error;
    EXPECT_EQ(names(ports), (std::vector<std::string>{"COM2-", "COM9+", "COM10+"}));
    EXPECT_EQ(ports[0].deviceName, "ttyUSB2");
}

TEST(PortTable, MarksOnlyTheFirst32VcpPortsTried) {
    IsolatedDir dir;
    for (int number = 1; number <= 33; ++number)
        addPortTableEntry(dir, "COM" + std::to_string(number), "ttyVCP" + std::to_string(number));
    std::vector<ListedPort> ports;
    std::string error;
    ASSERT_TRUE(tessaro::client::readPortTable(ports, error)) << error;
    ASSERT_EQ(ports.size(), 33u);
    EXPECT_TRUE(ports[31].tried);
    EXPECT_EQ(ports[32].portName, "COM33");
    EXPECT_FALSE(ports[32].tried);
}

TEST(PortTable, RefusesATableTheLibraryRefuses) {
    struct Case {
        const char* what;
        std::string portName;
        std::string deviceName;
    };
    for (const Case& c : {Case{"16-character port name", "COM" + std::string(13, '1'), "ttyVCP99"},
                          Case{"128-character device name", "COM5", "ttyVCP" + std::string(122, 'x')}}) {
        IsolatedDir dir;
        addPortTableEntry(dir, "COM1", "ttyVCP1");
        addPortTableEntry(dir, c.portName, c.deviceName);
        std::vector<ListedPort> ports;
        std::string error;
        EXPECT_FALSE(tessaro::client::readPortTable(ports, error)) << c.what;
        EXPECT_TRUE(ports.empty()) << c.what;
        EXPECT_NE(error.find("longer than the library accepts"), std::string::npos) << c.what << ": " << error;
    }
}

TEST(PortTable, SaysWhyAMissingPortDirectoryCannotBeRead) {
    IsolatedDir dir;
    setenv("TESSARO_PORT_DIR", (dir.path() + "/elsewhere").c_str(), 1);
    std::vector<ListedPort> ports;
    std::string error;
    EXPECT_FALSE(tessaro::client::readPortTable(ports, error));
    EXPECT_EQ(error, "cannot read the port directory " + dir.path() + "/elsewhere: No such file or directory");
}

} // namespace
