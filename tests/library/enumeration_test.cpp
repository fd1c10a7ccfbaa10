// EApiAIGetDevices: which ports are tried, in which order, and what the caller gets back.
#include "library_fixture.h"

namespace tessaro::test {
namespace {

using EApiCommon::IatAI;

// Fixture for EApiAIGetDevices. Each device the helper gets back is kept in held_, so TearDown
// gives every one back even after a failed expectation.
class EnumerationTest : public LibraryTest {
protected:
    // Port number n gives a module named COMn behind the alias ttyVCPn, for example 10 gives COM10
    // and ttyVCP10, so every module added here has an alias of the qualifying kind.
    sim::ModuleSimulator& addVcpModule(int number, sim::ModuleConfig config = twoChannelModule()) {
        const std::string n = std::to_string(number);
        return addModule("COM" + n, std::move(config), "ttyVCP" + n);
    }
    // A port table entry with no module behind it.
    void addDeadEntry(const std::string& portName, const std::string& alias) {
        addPortTableEntry(dir(), portName, alias);
    }

    // Calls getDevices with count preset to capacity, then checks the status, the count written
    // back and the untouched guard slot. It reads the port name of each returned device in array
    // order and expects each to have a reference count of 1.
    std::vector<std::string> getDevices(uint32_t capacity, EApiStatus_t expected, uint32_t expectedCount) {
        std::vector<IatAI*> devices(capacity + 1, nullptr); // one more, to see nothing is written past
        uint32_t count = capacity;
        EXPECT_EQ(lib().getDevices(devices.data(), &count), expected);
        EXPECT_EQ(count, expectedCount);
        EXPECT_EQ(devices[capacity], nullptr);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < expectedCount; ++i) {
            names.push_back(readText([&](char* t, uint32_t* l) { return devices[i]->getPortName(t, l); }));
            EXPECT_EQ(internals(devices[i]).refCount, 1);
        }
        // Only the first expectedCount entries are devices; the rest stay null and are not kept.
        held_.insert(held_.end(), devices.begin(), devices.begin() + expectedCount);
        return names;
    }

    // Held devices are given back before the base fixture's teardown runs.
    void TearDown() override {
        for (IatAI* device : held_)
            lib().delDeviceByAddr(&device);
        LibraryTest::TearDown();
    }

private:
    std::vector<IatAI*> held_;
};

TEST_F(EnumerationTest, ReturnsVcpPortsShortestNameFirst) {
    addVcpModule(10);
    addVcpModule(2);
    addVcpModule(9, eightChannelModule());
    load();
    // Order is by name length first, then text: COM2 and COM9 have four characters and come before
    // COM10, whatever order they were added in or however many channels they have.
    EXPECT_EQ(getDevices(8, EAPI_STATUS_SUCCESS, 3), (std::vector<std::string>{"COM2", "COM9", "COM10"}));
}

TEST_F(EnumerationTest, PortsOfOtherDriversAreNeitherListedNorOpened) {
    auto& plain = addModule("COM4");                      // links straight to the pty
    auto& usb = addModule("COM5", twoChannelModule(), "ttyUSB5");
    addModule("COM6", twoChannelModule(), "ttyvcp6");     // VCP in any case qualifies
    load();
    // Only COM6 qualifies. The other two modules receive no commands at all, which shows their
    // ports were never opened.
    EXPECT_EQ(getDevices(4, EAPI_STATUS_SUCCESS, 1), std::vector<std::string>{"COM6"});
    EXPECT_TRUE(plain.received().empty());
    EXPECT_TRUE(usb.received().empty());
}

TEST_F(EnumerationTest, AFullArrayStopsAtOnceAndReleasesTheDeviceThatDidNotFit) {
    addVcpModule(2);
    auto& second = addVcpModule(3);
    auto& third = addVcpModule(4);
    load();
    // With room for one, COM2 fills the array and COM3 is acquired, dropped and its port freed.
    // The call returns MORE_DATA at once, so COM4 is never reached.
    EXPECT_EQ(getDevices(1, EAPI_STATUS_MORE_DATA, 1), std::vector<std::string>{"COM2"});
    EXPECT_EQ(second.received().size(), 2u); // acquired, did not fit, given back
    EXPECT_TRUE(portIsFree(second.portPath()));
    EXPECT_TRUE(third.received().empty());   // never tried
}

TEST_F(EnumerationTest, ExactlyAsManyPortsAsTheCapacity) {
    addVcpModule(2);
    addVcpModule(3);
    load();
    EXPECT_EQ(getDevices(2, EAPI_STATUS_SUCCESS, 2), (std::vector<std::string>{"COM2", "COM3"}));
}

TEST_F(EnumerationTest, NoQualifyingPortIsAnEmptySuccess) {
    addModule("COM4");
    load();
    // A table without qualifying ports still succeeds, with count set to 0.
    getDevices(4, EAPI_STATUS_SUCCESS, 0);
}

TEST_F(EnumerationTest, PortsThatFailAreLeftOutAndTheRestReturned) {
    addVcpModule(2);
    auto& silent = addVcpModule(5);  // opens, but its module does not answer
    addVcpModule(7);
    addDeadEntry("COM3", "ttyVCP3");   // listed, but nothing to open
    addDeadEntry("COM40", "ttyVCP40"); // a number the registry refuses
    silent.setFault(sim::Fault::NoReply);
    load();
    StdoutCapture out;
    const auto names = getDevices(8, EAPI_STATUS_SUCCESS, 2);
    // Only the COM3 entry, which cannot be opened, prints. The silent COM5 is dropped without
    // output and its port is freed.
    EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect COM3\n"); // nothing for COM40
    EXPECT_EQ(names, (std::vector<std::string>{"COM2", "COM7"}));
    EXPECT_TRUE(portIsFree(silent.portPath()));
}

TEST_F(EnumerationTest, APortAnotherProgramHoldsIsLeftOut) {
    // Under Wine another program's open does not block this one, so the case cannot be shown
    // there.
    if (!exclusiveOpenEnforced())
        GTEST_SKIP() << noExclusiveOpenUnderWine;
    auto& busy = addVcpModule(3);
    addVcpModule(4);
    PortHolder holder(busy.portPath());
    load();
    StdoutCapture out;
    EXPECT_EQ(getDevices(8, EAPI_STATUS_SUCCESS, 1), std::vector<std::string>{"COM4"});
    EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect COM3\n");
    EXPECT_TRUE(busy.received().empty());
}

TEST_F(EnumerationTest, APortAnotherCallerHoldsIsSharedAndAskedAgain) {
    auto& module = addVcpModule(2);
    load();
    IatAI* mine = nullptr;
    ASSERT_EQ(lib().getDevice(&mine, "COM2"), EAPI_STATUS_SUCCESS);
    IatAI* devices[1] = {nullptr};
    uint32_t count = 1;
    ASSERT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_SUCCESS);
    // The second caller gets the same object, now counted twice, and its module sees a second
    // identity exchange: 4 commands, 2 per acquisition.
    EXPECT_EQ(devices[0], mine);
    EXPECT_EQ(internals(mine).refCount, 2);
    EXPECT_EQ(module.received().size(), 4u);
    lib().delDeviceByAddr(&devices[0]);
    lib().delDeviceByAddr(&mine);
}

TEST_F(EnumerationTest, BadArgumentsOpenNothing) {
    auto& module = addVcpModule(2);
    load();
    // Any non-null pointer works here, because the argument check only tests for null.
    IatAI* devices[2] = {nullptr, reinterpret_cast<IatAI*>(&module)};
    uint32_t count = 2;
    EXPECT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_INVALID_PARAMETER); // second entry not null
    // A refused call leaves count as it was.
    EXPECT_EQ(count, 2u);
    count = 0;
    EXPECT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_INVALID_PARAMETER);
    count = 1;
    EXPECT_EQ(lib().getDevices(nullptr, &count), EAPI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(lib().getDevices(devices, nullptr), EAPI_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(module.received().empty());
}

// A 16-character port name or a 128-character device name turns the whole listing into
// EAPI_STATUS_ERROR before any port is opened.
TEST_F(EnumerationTest, NamesBeyondTheTablesLimitsFailTheListing) {
    struct Case {
        std::string portName;
        std::string deviceName;
    } const cases[] = {
        {"COM" + std::string(13, '1'), "ttyVCP99"},        // a 16-character port name
        {"COM5", "ttyVCP" + std::string(122, 'x')},         // a 128-character device name
    };
    auto& module = addVcpModule(2);
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portName + " -> " + c.deviceName);
        addDeadEntry(c.portName, c.deviceName);
        IatAI* devices[4] = {};
        uint32_t count = 4;
        EXPECT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_ERROR);
        EXPECT_EQ(count, 4u);
        // Each bad entry is removed, so the next case meets only its own over-long name.
        removePortTableEntry(dir(), c.portName);
    }
    EXPECT_TRUE(module.received().empty());
    // Right at the limits the listing works.
    addDeadEntry("COM" + std::string(12, '1'), "ttyVCP" + std::string(121, 'x'));
    EXPECT_EQ(getDevices(4, EAPI_STATUS_SUCCESS, 1), std::vector<std::string>{"COM2"});
}

// There are 33 qualifying entries and only 32 are kept, so the sort must come before the cut. COM9
// is the shortest name and survives the cut; the 32 refused entries that follow it leave it the
// only device.
TEST_F(EnumerationTest, MoreThanThirtyTwoPortsKeepTheFirstInNameOrder) {
    // Thirty-two entries the registry refuses, and one real module that sorts before them all.
    for (int number = 33; number < 65; ++number)
        addDeadEntry("COM" + std::to_string(number), "ttyVCP" + std::to_string(number));
    addVcpModule(9);
    load();
    EXPECT_EQ(getDevices(4, EAPI_STATUS_SUCCESS, 1), std::vector<std::string>{"COM9"});
}

// One port after another: 32 identity exchanges of 800 ms each.
TEST_F(EnumerationTest, ThirtyTwoAnsweringPorts) {
    for (int number = 1; number <= 32; ++number)
        addVcpModule(number);
    load();
    // At 800 ms an exchange, this takes about 26 seconds.
    const auto names = getDevices(32, EAPI_STATUS_SUCCESS, 32);
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names.front(), "COM1");
    // COM1 to COM9 are the nine four-character names, so COM10 comes tenth, at index 9.
    EXPECT_EQ(names[9], "COM10");
    EXPECT_EQ(names.back(), "COM32");
}

} // namespace
} // namespace tessaro::test
