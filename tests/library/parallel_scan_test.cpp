// EApiAIGetDevices tries its ports in parallel; what a caller sees must be what trying them one
// after another gives: the failure lines in port order, the devices in port order, and no port
// acquired beyond the caller's room.
#include "library_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace tessaro::test {
namespace {

using EApiCommon::IatAI;

class ParallelScanTest : public LibraryTest {
protected:
    sim::ModuleSimulator& addVcpModule(int number) {
        const std::string n = std::to_string(number);
        return addModule("COM" + n, twoChannelModule(), "ttyVCP" + n);
    }
    // A VCP entry that leads to a character device that is no terminal: its open fails.
    void addDeadEntry(int number) {
        const std::string n = std::to_string(number);
        std::filesystem::create_symlink("/dev/null", dir().portDir() + "/ttyVCP" + n);
        std::filesystem::create_symlink("ttyVCP" + n, dir().portDir() + "/COM" + n);
    }
    // Another program holds the port: its open fails too.
    void hold(const sim::ModuleSimulator& module) {
        const int fd = open(module.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        holders_.push_back(fd);
    }
    std::vector<std::string> portNames(IatAI** devices, uint32_t count) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i)
            names.push_back(readText([&](char* t, uint32_t* l) { return devices[i]->getPortName(t, l); }));
        return names;
    }
    void TearDown() override {
        for (int fd : holders_)
            close(fd);
        LibraryTest::TearDown();
    }

private:
    std::vector<int> holders_;
};

TEST_F(ParallelScanTest, FailureLinesComeInPortOrderAmongAnsweringPorts) {
    std::vector<int> failing;
    for (int number = 1; number <= 16; ++number) {
        if (number % 4 == 1) {
            addVcpModule(number);
        } else if (number % 4 == 2) {
            hold(addVcpModule(number));
            failing.push_back(number);
        } else {
            addDeadEntry(number);
            failing.push_back(number);
        }
    }
    load();
    IatAI* devices[32] = {};
    uint32_t count = 32;
    StdoutCapture out;
    ASSERT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_SUCCESS);
    std::string expected;
    for (int number : failing)
        expected += "COM connect err=0x8 \nFailed to connect COM" + std::to_string(number) + "\n";
    EXPECT_EQ(out.finish(), expected);
    EXPECT_EQ(portNames(devices, count), (std::vector<std::string>{"COM1", "COM5", "COM9", "COM13"}));
    for (uint32_t i = 0; i < count; ++i)
        lib().delDeviceByAddr(&devices[i]);
}

TEST_F(ParallelScanTest, APortBeyondTheRoomWaitsForTheOutcomeOfTheOnesBeforeIt) {
    // COM2's module is silent, so it fails only after its identity queries. Until then COM3
    // may fill the room and COM4 would be one too many: neither COM4 nor COM5 may start. Once
    // COM2 has failed, COM4 is tried (and given back), COM5 never.
    auto& silent = addVcpModule(2);
    silent.setFault(sim::Fault::NoReply);
    addVcpModule(3);
    auto& overflow = addVcpModule(4);
    auto& beyond = addVcpModule(5);
    load();
    IatAI* devices[2] = {};
    uint32_t count = 1;
    ASSERT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_MORE_DATA);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(devices[1], nullptr);
    EXPECT_EQ(portNames(devices, 1), std::vector<std::string>{"COM3"});
    EXPECT_EQ(silent.received().size(), 2u);
    EXPECT_EQ(overflow.received().size(), 2u);
    EXPECT_TRUE(portIsFree(overflow.portPath()));
    EXPECT_TRUE(beyond.received().empty());
    lib().delDeviceByAddr(&devices[0]);
}

} // namespace
} // namespace tessaro::test
