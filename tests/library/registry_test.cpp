// The registry through its exports: port names, sharing, reference counts, releases.
#include "library_fixture.h"

#include <atomic>
#include <fstream>
#include <thread>
#ifndef _WIN32
#include <sys/ioctl.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tessaro::test {
namespace {

using EApiCommon::IatAI;

class RegistryTest : public LibraryTest {
protected:
    // Modules outside the port directory, gone before the fixture's own.
    std::vector<std::unique_ptr<sim::ModuleSimulator>> planted_;
    // The base TearDown runs first, so the planted modules outlive everything it does and are
    // destroyed last.
    void TearDown() override {
        LibraryTest::TearDown();
        planted_.clear();
    }
};

// Each name must fail both acquisition and release with INVALID_PARAMETER, leave the pointer null
// and print nothing, although a COM3 module exists. So names that only resemble COM3 never reach
// it: mixed case, a trailing space or letter, a leading zero, or a number outside 1 to 32.
TEST_F(RegistryTest, RejectsPortNamesTheRegistryCannotMap) {
    addModule("COM3");
    load();
    // The last one is 14 characters long; 13 would pass.
    const std::string rejected[] = {"COM33", "COM0", "COM03", "COM100", "Com3", "cOM3", "COM3 ",
                                    "", "COM", "COM3x", "abcdefghijCOM3"};
    for (const std::string& name : rejected) {
        SCOPED_TRACE("port name '" + name + "'");
        // Collects this name's output so that silence can be required after both calls.
        StdoutCapture out;
        IatAI* device = nullptr;
        EXPECT_EQ(lib().getDevice(&device, name), EAPI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(lib().delDevice(name), EAPI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(out.finish(), "");
    }
}

// The slot is the port number minus one, so com32 gives 31. The number may follow any prefix, as
// xCOM3 gives slot 2. All-lowercase names pass where mixed case was rejected, and the 13-character
// name passes.
TEST_F(RegistryTest, MapsPortNumbersToSlotsWhereverTheMatchStarts) {
    struct Case {
        std::string name;
        int slot;
    } const cases[] = {{"COM1", 0}, {"com32", 31}, {"xCOM3", 2}, {"abcdefghiCOM9", 8}};
    for (const Case& c : cases)
        addModule(c.name);
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IatAI* device = nullptr;
        ASSERT_EQ(lib().getDevice(&device, c.name), EAPI_STATUS_SUCCESS);
        EXPECT_EQ(internals(device).slotIndex, c.slot);
        // The port name reads back as the caller spelled it, prefix included.
        EXPECT_EQ(readText([&](char* t, uint32_t* l) { return device->getPortName(t, l); }), c.name);
        // Each device is released at once, so every slot ends empty.
        EXPECT_EQ(lib().delDevice(c.name), EAPI_STATUS_SUCCESS);
    }
}

// One device per port with a reference count; the port stays open until the count drops to zero.
TEST_F(RegistryTest, SharesOneDevicePerPortAndClosesItAtTheLastRelease) {
    auto& module = addModule("COM3");
    load();
    IatAI* first = nullptr;
    IatAI* second = nullptr;
    ASSERT_EQ(lib().getDevice(&first, "COM3"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(internals(first).refCount, 1);
    ASSERT_EQ(lib().getDevice(&second, "COM3"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(second, first);
    EXPECT_EQ(internals(first).refCount, 2);
    // Each acquisition asks the module again.
    EXPECT_EQ(module.received(), (std::vector<std::string>{"$01M\r", "$01F\r", "$01M\r", "$01F\r"}));
    EXPECT_FALSE(portIsFree(portPath("COM3")));

    // This release only lowers the count from 2 to 1, so the port must still be held.
    EXPECT_EQ(lib().delDevice("COM3"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(internals(first).refCount, 1);
    EXPECT_FALSE(portIsFree(portPath("COM3")));
    EXPECT_EQ(lib().delDevice("COM3"), EAPI_STATUS_SUCCESS);
    EXPECT_TRUE(portIsFree(portPath("COM3")));
    // Nothing left to release: still a success.
    EXPECT_EQ(lib().delDevice("COM3"), EAPI_STATUS_SUCCESS);
}

// com3 maps to the same slot as COM3, so the second call shares the first device. The device keeps
// the name it was opened with, and a release under either spelling counts against the same
// reference.
TEST_F(RegistryTest, AnotherSpellingOfThePortSharesTheDeviceAndKeepsItsName) {
    addModule("COM3");
    load();
    IatAI* upper = nullptr;
    IatAI* lower = nullptr;
    ASSERT_EQ(lib().getDevice(&upper, "COM3"), EAPI_STATUS_SUCCESS);
    ASSERT_EQ(lib().getDevice(&lower, "com3"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(readText([&](char* t, uint32_t* l) { return lower->getPortName(t, l); }), "COM3");
    EXPECT_EQ(lib().delDevice("com3"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(lib().delDevice("COM3"), EAPI_STATUS_SUCCESS);
}

// With no module the open fails: ERROR, exactly these two lines on stdout, and a null pointer.
TEST_F(RegistryTest, APortThatDoesNotOpenIsReportedAndLeavesTheSlotEmpty) {
    load();
    IatAI* device = nullptr;
    StdoutCapture out;
    EXPECT_EQ(lib().getDevice(&device, "COM7"), EAPI_STATUS_ERROR);
    EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect COM7\n");
    EXPECT_EQ(device, nullptr);
    // The slot is empty again: the next acquisition opens the port afresh.
    addModule("COM7");
    ASSERT_EQ(lib().getDevice(&device, "COM7"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(internals(device).refCount, 1);
    // Releases through the pointer, not the name, which empties the slot as well.
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
}

// The port directory is Linux's; on Windows the same names must stay in the "\\.\" namespace
// (tests/windows/device_namespace_test.cpp).
#ifndef _WIN32
TEST_F(RegistryTest, NamesThatReachOutsideThePortDirectoryOpenNothing) {
    using namespace std::string_literals;
    // Modules planted where such names would lead; none of them may ever be contacted.
    auto plant = [&](const std::string& name) -> sim::ModuleSimulator& {
        // Each planted module lives in the test directory itself rather than the port directory,
        // where names like '../COM2' or '../x' would lead; planted_ keeps it alive until TearDown.
        return *planted_.emplace_back(std::make_unique<sim::ModuleSimulator>(twoChannelModule(), dir().path(), name));
    };
    // The real COM2, which '../ports/COM2' would also reach if the path were followed.
    auto& inside = addModule("COM2");
    auto& outside = plant("COM2");
    auto& x = plant("x");
    // A file really named ..\COM4 exists in the port directory, yet that name must still open
    // nothing.
    auto& backslashed = addModule("..\\COM4");
    load();
    // The s suffix keeps embedded NULs in the std::string, so names whose C-string prefix is
    // '../x', 'COM2' or empty still fail as a whole. The expected output prints the full name, NUL
    // included.
    const std::string names[] = {"../COM2", "../ports/COM2", "..\\COM4", "../x\0COM1"s, "COM2\0COM1"s, "\0COM1"s};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        StdoutCapture out;
        IatAI* device = nullptr;
        EXPECT_EQ(lib().getDevice(&device, name), EAPI_STATUS_ERROR);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect " + name + "\n");
    }
    // None of the four modules, the real COM2 included, may have received anything or be held
    // open.
    for (auto* module : {&inside, &outside, &x, &backslashed}) {
        EXPECT_TRUE(module->received().empty()) << module->portPath();
        EXPECT_TRUE(portIsFree(module->portPath())) << module->portPath();
    }

    // Nor may such a name share or give back the device its slot holds.
    IatAI* held = nullptr;
    // The real COM2 is acquired so that its slot is occupied.
    ASSERT_EQ(lib().getDevice(&held, "COM2"), EAPI_STATUS_SUCCESS);
    IatAI* other = nullptr;
    EXPECT_EQ(lib().getDevice(&other, "../COM2"), EAPI_STATUS_ERROR);
    EXPECT_EQ(other, nullptr);
    // Releasing under the escaping name still reports success, but the held reference stays at 1.
    EXPECT_EQ(lib().delDevice("../COM2"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(internals(held).refCount, 1);
    EXPECT_EQ(lib().delDeviceByAddr(&held), EAPI_STATUS_SUCCESS);
}
#endif

TEST_F(RegistryTest, ConcurrentAcquisitionsOfAPortThatDoesNotOpenEachFailOnTheirOwn) {
    load();
    constexpr int threads = 8;
    // Three rounds repeat the race; each round needs the slot left empty by the one before.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        StdoutCapture out;
        std::atomic<int> ready{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < threads; ++i)
            callers.emplace_back([&] {
                // Each thread spins until all eight have started, so their getDevice calls
                // overlap.
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield();
                IatAI* device = nullptr;
                // A thread counts as failed only with both ERROR and a null pointer.
                if (lib().getDevice(&device, "COM6") == EAPI_STATUS_ERROR && device == nullptr)
                    ++failed;
            });
        for (auto& caller : callers)
            caller.join();
        const std::string lines = out.finish();
        EXPECT_EQ(failed.load(), threads);
        // Every caller decided its own failure: both lines each, none sharing another's.
        std::string expected;
        // The pairs are identical, so thread order does not matter. But a pair split by another
        // thread's line would break the exact comparison.
        for (int i = 0; i < threads; ++i)
            expected += "COM connect err=0x8 \nFailed to connect COM6\n";
        EXPECT_EQ(lines, expected);
    }
    // The slot is empty: a module that appears now is opened afresh.
    addModule("COM6");
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM6"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(internals(device).refCount, 1);
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
}

// Also the ThreadSanitizer build's stress test of acquire and release.
TEST_F(RegistryTest, EightThreadsAcquireAndReleaseEightPorts) {
    constexpr int ports = 8;
    std::vector<sim::ModuleSimulator*> modules;
    for (int port = 1; port <= ports; ++port) {
        auto config = twoChannelModule();
        config.firmware = "1.0" + std::to_string(port); // tells the ports' answers apart
        modules.push_back(&addModule("COM" + std::to_string(port), config));
    }
    load();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Eight threads, each visiting every port once.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < ports; ++i) {
                // Example: thread 3 at i = 6 gets (3 + 6) % 8 + 1 = 2, COM2. At any one i the
                // eight threads are on eight different ports.
                const int port = (t + i) % ports + 1; // every thread starts on another port
                const std::string name = "COM" + std::to_string(port);
                IatAI* device = nullptr;
                if (lib().getDevice(&device, name) != EAPI_STATUS_SUCCESS) {
                    ++wrong;
                    continue;
                }
                EApiStatus_t status = 0;
                // Checking both name and firmware catches a thread that was handed another port's
                // device.
                if (readText([&](char* s, uint32_t* l) { return device->getPortName(s, l); }) != name ||
                    readText([&](char* s, uint32_t* l) { return device->getFwVersion(s, l); }, 256, &status) !=
                        "1.0" + std::to_string(port))
                    ++wrong;
                // Odd threads release by address and even ones by name, so both release paths run
                // at the same time.
                const EApiStatus_t released = t % 2 ? lib().delDeviceByAddr(&device) : lib().delDevice(name);
                if (released != EAPI_STATUS_SUCCESS)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (auto* module : modules) {
        // Each port is acquired once by each of the eight threads, and every port must end closed.
        EXPECT_EQ(module->received().size(), 8u * 3u) << module->portPath(); // name, firmware, firmware
        EXPECT_TRUE(portIsFree(module->portPath())) << module->portPath();
    }
}

#ifndef _WIN32
TEST_F(RegistryTest, AFailedSecondOpenLeavesTheHoldersExclusiveFlag) {
    // The exclusive flag on a terminal stops non-root opens before any lock is tried.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gets past the exclusive flag to fail on the lock instead";
    auto& module = addModule("COM3");
    load();
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    // Another process, as root, fails on the lock the holder has.
    EXPECT_EQ(runProgram({TESSARO_LIBRARY_HOST, TESSARO_TEST_LIBRARY, "acquire", "COM3"}), 1);
    // Opens the module's slave side without blocking and without making it the controlling
    // terminal, only to read the flag.
    const int terminal = open(module.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    int exclusive = 0;
    // TIOCGEXCL reports the exclusive flag; 1 means the other process's failed open did not clear
    // the holder's flag.
    ASSERT_EQ(ioctl(terminal, TIOCGEXCL, &exclusive), 0);
    close(terminal);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
}

// A regular file at the port path is no terminal, so getDevice must still fail with the usual two
// lines.
TEST_F(RegistryTest, APortThatIsNoTerminalDoesNotOpen) {
    load();
    { std::ofstream(portPath("COM4")) << "not a terminal"; }
    IatAI* device = nullptr;
    StdoutCapture out;
    EXPECT_EQ(lib().getDevice(&device, "COM4"), EAPI_STATUS_ERROR);
    EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect COM4\n");
}
#endif

TEST_F(RegistryTest, APortAnotherProgramHoldsDoesNotOpen) {
    // Skipped where exclusive open is not enforced, since the holder would not block the library
    // there.
    if (!exclusiveOpenEnforced())
        GTEST_SKIP() << noExclusiveOpenUnderWine;
    load();
    auto& held = addModule("COM5");
    // PortHolder keeps the path open for the rest of the test.
    PortHolder holder(held.portPath());
    IatAI* device = nullptr;
    StdoutCapture out;
    EXPECT_EQ(lib().getDevice(&device, "COM5"), EAPI_STATUS_ERROR);
    EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect COM5\n");
    // The holder stops the library before it sends anything.
    EXPECT_TRUE(held.received().empty());
}

TEST_F(RegistryTest, InvalidArgumentsTouchNeitherRegistryNorPort) {
    auto& module = addModule("COM3");
    load();
    // 0x1 serves only as a non-null value: getDevice needs *device to be null on entry.
    IatAI* notNull = reinterpret_cast<IatAI*>(0x1);
    EXPECT_EQ(lib().getDevice(nullptr, "COM3"), EAPI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(lib().getDevice(&notNull, "COM3"), EAPI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(lib().delDeviceByAddr(nullptr), EAPI_STATUS_INVALID_PARAMETER);
    IatAI* null = nullptr;
    EXPECT_EQ(lib().delDeviceByAddr(&null), EAPI_STATUS_INVALID_PARAMETER);
    // None of the rejected calls may reach the module or open its port.
    EXPECT_TRUE(module.received().empty());
    EXPECT_TRUE(portIsFree(module.portPath()));
}

TEST_F(RegistryTest, ReleaseByAddressNullsTheCallersPointerAndCountsPerPort) {
    addModule("COM3");
    load();
    IatAI* mine = nullptr;
    IatAI* theirs = nullptr;
    ASSERT_EQ(lib().getDevice(&mine, "COM3"), EAPI_STATUS_SUCCESS);
    ASSERT_EQ(lib().getDevice(&theirs, "COM3"), EAPI_STATUS_SUCCESS);
    // Releasing mine nulls it and drops the shared count from 2 to 1.
    EXPECT_EQ(lib().delDeviceByAddr(&mine), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(mine, nullptr);
    EXPECT_EQ(internals(theirs).refCount, 1);

    // A pointer the registry does not hold is refused and left as it is.
    IatAI* stranger = reinterpret_cast<IatAI*>(&mine);
    EXPECT_EQ(lib().delDeviceByAddr(&stranger), EAPI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stranger, reinterpret_cast<IatAI*>(&mine));

    // References are per port: a release by name gives back whoever's reference.
    EXPECT_EQ(lib().delDevice("COM3"), EAPI_STATUS_SUCCESS);
    // The count reached zero, so the port is closed.
    EXPECT_TRUE(portIsFree(portPath("COM3")));
    // The device is gone: its old pointer no longer matches any slot.
    EXPECT_EQ(lib().delDeviceByAddr(&theirs), EAPI_STATUS_INVALID_PARAMETER);
}

// In each case getDevice must fail, send exactly the two queries, leave the pointer null and close
// the port again.
TEST_F(RegistryTest, AFailedIdentityQueryGivesTheReferenceBack) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this function pointer.
        void (*arrange)(sim::ModuleSimulator&);
    } const cases[] = {
        {"only the firmware query fails",
         [](sim::ModuleSimulator& m) {
             // The name query gets a prepared reply, so only the firmware query meets the fault.
             m.setNextReply("!01TQM-5502AI\r");
             m.setFault(sim::Fault::NoReply, 1);
         }},
        {"both queries fail", [](sim::ModuleSimulator& m) { m.setFault(sim::Fault::WrongFirstChar, 2); }},
    };
    auto& module = addModule("COM3");
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops earlier traffic so each case checks only its own queries.
        module.clearReceived();
        c.arrange(module);
        IatAI* device = nullptr;
        // Both failures are EAPI_STATUS_ERROR, so their bitwise OR is too.
        EXPECT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_ERROR);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(module.received(), (std::vector<std::string>{"$01M\r", "$01F\r"}));
        EXPECT_TRUE(portIsFree(portPath("COM3")));
    }
}

} // namespace
} // namespace tessaro::test
