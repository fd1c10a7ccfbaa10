// The C interface through its exports, against simulated modules: handles, buffers, the
// all-channels reply, the reasons an open fails, threads. (Ranges by catalogue, the
// Python-facing paths and a plain C caller are covered by c_program.c and the pytest suite.)
#include "tessaro_c.h"

#include "module_simulator.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tessaro::sim::Fault;
using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;

// Default module for addModule. Its two range codes and two values match COM3 in c_program.c.
// Channel 0's "+01.250" is the 1.25 that several tests below expect. Its 10-character name
// "TQM-5502AI" is used in the buffer-size cases.
ModuleConfig twoChannels() {
    ModuleConfig config;
    config.name = "TQM-5502AI";
    config.firmware = "1.00";
    config.rangeCodes = {"0A", "0B"};
    config.values = {"+01.250", "-12.000"};
    return config;
}

// Firmware is not set here, so it keeps ModuleConfig's default; ModuleInfoComesFromTheScanAlone
// sets it to 1.10 itself. Each value is exact in a double, so the read-back can be compared with
// EXPECT_EQ: "-02.500" gives -2.5 and "+07.125" gives 7.125.
ModuleConfig eightChannels() {
    ModuleConfig config;
    config.name = "TQM-5508AI";
    config.rangeCodes.assign(8, "0A");
    config.values = {"+00.000", "+01.000", "-02.500", "+03.000", "+04.000", "+05.000", "+06.000", "+07.125"};
    return config;
}

// Holds the simulators and every handle a test opened. TearDown closes the handles first and only
// then destroys the simulators behind them.
class CApiTest : public ::testing::Test {
protected:
    // Simulators live behind unique_ptr, so the returned reference stays valid when later calls
    // grow the vector. A non-empty alias is what makes a module show up in listing:
    // ListingGivesEveryModuleBack adds COM4 without one and does not see it.
    ModuleSimulator& addModule(const std::string& port, ModuleConfig config = twoChannels(), const std::string& alias = "") {
        modules_.push_back(std::make_unique<ModuleSimulator>(std::move(config), dir_.portDir(), port, alias));
        return *modules_.back();
    }

    // A failed open is only an EXPECT, so the test goes on, and the handle (then
    // TESSARO_NO_MODULE) is still recorded for TearDown to close.
    tessaro_module open(const std::string& port) {
        tessaro_module module = TESSARO_NO_MODULE;
        EXPECT_EQ(tessaro_open(port.c_str(), &module, nullptr), TESSARO_STATUS_SUCCESS) << port;
        opened_.push_back(module);
        return module;
    }

    // The path the simulator for port serves, used for the flock check in portIsFree and for
    // expected failure sentences.
    std::string portPath(const std::string& port) const { return dir_.portDir() + "/" + port; }

    // Closing every recorded handle, even twice-closed ones, ensures no test leaves a port held
    // for the next.
    void TearDown() override {
        for (tessaro_module module : opened_)
            tessaro_close(module); // those a test closed itself are refused, which is harmless
        modules_.clear();
    }

private:
    // Gives each test its own port directory, which addModule and portPath both build on.
    tessaro::test::IsolatedDir dir_;
    std::vector<std::unique_ptr<ModuleSimulator>> modules_;
    std::vector<tessaro_module> opened_;
};

// Every function that takes a handle, called with one.
const std::vector<std::pair<const char*, std::function<tessaro_status(tessaro_module)>>> kHandleCalls = {
    {"close", [](tessaro_module m) { return tessaro_close(m); }},
    {"port_name", [](tessaro_module m) { char t[16]; return tessaro_port_name(m, t, sizeof t); }},
    {"name", [](tessaro_module m) { char t[16]; return tessaro_name(m, t, sizeof t); }},
    {"firmware", [](tessaro_module m) { char t[16]; return tessaro_firmware(m, t, sizeof t); }},
    {"channel_count", [](tessaro_module m) { uint32_t n; return tessaro_channel_count(m, &n); }},
    {"get_range_code", [](tessaro_module m) { uint32_t c; return tessaro_get_range_code(m, 0, &c); }},
    {"get_range", [](tessaro_module m) { tessaro_range r; return tessaro_get_range(m, 0, &r); }},
    {"set_range_code", [](tessaro_module m) { return tessaro_set_range_code(m, 0, 0x0A); }},
    {"set_range", [](tessaro_module m) { return tessaro_set_range(m, 0, 0, 10, "V", nullptr); }},
    {"read_value", [](tessaro_module m) { double v; return tessaro_read_value(m, 0, &v); }},
    {"read_values", [](tessaro_module m) { double v[8]; uint32_t n; return tessaro_read_values(m, v, 8, &n); }},
    {"read_text", [](tessaro_module m) { char t[16]; return tessaro_read_text(m, 0, t, sizeof t); }},
};

// Four kinds of bad handle: the no-module value, one that was valid and is now closed, one never
// issued (closed + 1000), and the largest 32-bit value.
TEST_F(CApiTest, HandlesThatAreNotOpenAreRefusedByEveryCallWithoutTouchingTheModule) {
    ModuleSimulator& sim = addModule("COM3");
    tessaro_module closed = open("COM3");
    ASSERT_EQ(tessaro_close(closed), TESSARO_STATUS_SUCCESS);
    // Cleared after the close, so anything received afterwards could only come from a refused
    // call.
    sim.clearReceived();
    for (tessaro_module handle : {TESSARO_NO_MODULE, closed, closed + 1000, 0xFFFFFFFFu}) {
        for (const auto& [name, call] : kHandleCalls)
            EXPECT_EQ(call(handle), TESSARO_STATUS_INVALID_PARAMETER) << name << " with handle " << handle;
    }
    // Nothing received shows that refused calls do not reach the module. A free port shows that
    // none of them reopened it.
    EXPECT_TRUE(sim.received().empty());
    EXPECT_TRUE(tessaro::test::portIsFree(portPath("COM3")));
}

// Two opens of one port give two handles. The port stays locked until the last of them closes.
TEST_F(CApiTest, EachHandleHoldsItsOwnReferenceAndHandlesAreNotReused) {
    addModule("COM3");
    tessaro_module first = open("COM3");
    tessaro_module second = open("COM3");
    EXPECT_NE(first, second);
    ASSERT_EQ(tessaro_close(first), TESSARO_STATUS_SUCCESS);
    EXPECT_FALSE(tessaro::test::portIsFree(portPath("COM3"))) << "the second handle still holds the port";
    uint32_t channels = 0;
    EXPECT_EQ(tessaro_channel_count(second, &channels), TESSARO_STATUS_SUCCESS);
    ASSERT_EQ(tessaro_close(second), TESSARO_STATUS_SUCCESS);
    EXPECT_TRUE(tessaro::test::portIsFree(portPath("COM3")));

    // A fresh handle after both are closed differs from each old one, so a stale copy of a closed
    // handle cannot reach the new device.
    tessaro_module third = open("COM3");
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
}

// Text functions: cut to the buffer, terminated, MORE_DATA, and never a byte past the size.
TEST_F(CApiTest, TextGoesIntoTheCallersBufferAndNeverPastIt) {
    addModule("COM3");
    tessaro_module module = open("COM3");
    // Each entry pairs a text call with the full text it writes. read_text with channel -1 gives
    // both channels' raw values run together.
    const std::vector<std::tuple<const char*, std::function<tessaro_status(char*, uint32_t)>, std::string>> calls = {
        {"port_name", [&](char* t, uint32_t n) { return tessaro_port_name(module, t, n); }, "COM3"},
        {"name", [&](char* t, uint32_t n) { return tessaro_name(module, t, n); }, "TQM-5502AI"},
        {"read_text", [&](char* t, uint32_t n) { return tessaro_read_text(module, -1, t, n); }, "+01.250-12.000"},
        {"status_text", [](char* t, uint32_t n) { return tessaro_status_text(TESSARO_STATUS_SUCCESS, t, n); }, "success"},
    };
    for (const auto& [name, call, text] : calls) {
        SCOPED_TRACE(name);
        // Room for the text and its terminator: "COM3" needs 5.
        const uint32_t fits = static_cast<uint32_t>(text.size() + 1);
        struct Case {
            uint32_t size;
            tessaro_status status;
            std::string written;
        };
        // Three sizes: exactly enough gives the whole text. One short gives MORE_DATA and the text
        // cut to fits - 2 characters; with size 4, "COM3" becomes "COM" plus the terminator. Size
        // 1 holds only the terminator.
        for (const Case& c : {Case{fits, TESSARO_STATUS_SUCCESS, text}, Case{fits - 1, TESSARO_STATUS_MORE_DATA, text.substr(0, fits - 2)},
                              Case{1, TESSARO_STATUS_MORE_DATA, ""}}) {
            // Filled with 'x' so any byte the call writes stands out.
            std::string buffer(64, 'x');
            EXPECT_EQ(call(buffer.data(), c.size), c.status) << "size " << c.size;
            // c_str() stops at the first NUL, so this also proves a terminator was written where
            // expected.
            EXPECT_EQ(std::string(buffer.c_str()), c.written) << "size " << c.size;
            // Any byte other than 'x' from index size onward would be a write past the buffer.
            EXPECT_EQ(buffer.find_first_not_of('x', c.size), std::string::npos) << "written past size " << c.size;
        }
        // Size 0 cannot hold even a terminator, so the call is refused and the buffer must stay
        // all 'x'.
        std::string untouched(8, 'x');
        EXPECT_EQ(call(untouched.data(), 0), TESSARO_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(untouched, std::string(8, 'x'));
        EXPECT_EQ(call(nullptr, 16), TESSARO_STATUS_INVALID_PARAMETER);
    }
}

// Eight channels come back from the single "#01\r" command. No per-channel command follows.
TEST_F(CApiTest, AllChannelsComeFromOneExchangeSplitPerChannel) {
    ModuleSimulator& sim = addModule("COM4", eightChannels());
    tessaro_module module = open("COM4");
    sim.clearReceived();
    double values[8] = {};
    uint32_t count = 0;
    ASSERT_EQ(tessaro_read_values(module, values, 8, &count), TESSARO_STATUS_SUCCESS);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::vector<double>(values, values + 8), (std::vector<double>{0, 1, -2.5, 3, 4, 5, 6, 7.125}));
    EXPECT_EQ(sim.received(), std::vector<std::string>{"#01\r"});
}

// 7 slots for 8 channels: MORE_DATA with count set to the 8 needed. A null array with capacity 0
// is the size query.
TEST_F(CApiTest, TooSmallAValuesArrayAsksForTheChannelCountAndReadsNothing) {
    ModuleSimulator& sim = addModule("COM4", eightChannels());
    tessaro_module module = open("COM4");
    sim.clearReceived();
    double values[8];
    std::fill(std::begin(values), std::end(values), 42.0);
    uint32_t count = 0;
    EXPECT_EQ(tessaro_read_values(module, values, 7, &count), TESSARO_STATUS_MORE_DATA);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(tessaro_read_values(module, nullptr, 0, &count), TESSARO_STATUS_MORE_DATA);
    // A null array with non-zero capacity, or a null count, is refused rather than answered.
    EXPECT_EQ(tessaro_read_values(module, nullptr, 8, &count), TESSARO_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tessaro_read_values(module, values, 8, nullptr), TESSARO_STATUS_INVALID_PARAMETER);
    // Still 42 after every refusal, and no command received: the channel count came without asking
    // the module.
    EXPECT_EQ(values[0], 42.0);
    EXPECT_TRUE(sim.received().empty());
}

// Replies the module could send that are not numbers: an error, not a guess.
TEST_F(CApiTest, ValueRepliesThatAreNotNumbersAreErrors) {
    ModuleSimulator& sim = addModule("COM3");
    tessaro_module module = open("COM3");
    struct Case {
        const char* reply;
        bool allChannels;
    };
    // Only the first reply is read through read_values, the rest through read_value channel 0.
    // They carry hex digits, an exponent, letters, a trailing space, nothing at all, and a reply
    // opening with ? instead of >.
    for (const Case& c : {Case{">+01.0x0+02.000\r", true}, Case{">+1.0e+01-2.000\r", false}, Case{">+0x10\r", false},
                          Case{">abc\r", false}, Case{">+1.0 \r", false}, Case{">\r", false}, Case{"?01\r", false}}) {
        sim.setNextReply(c.reply);
        double values[2] = {7, 7};
        uint32_t count = 99;
        // For read_value the target is values[0], so the one check on values[0] covers both kinds
        // of call.
        const tessaro_status status = c.allChannels ? tessaro_read_values(module, values, 2, &count)
                                                    : tessaro_read_value(module, 0, values);
        // Every reply fails with ERROR and leaves values[0] at 7 and count at 99: nothing partial
        // reaches the caller.
        EXPECT_EQ(status, TESSARO_STATUS_ERROR) << c.reply;
        EXPECT_EQ(values[0], 7) << c.reply;
        EXPECT_EQ(count, 99u) << c.reply;
    }
}

// An all-channels reply that does not split into one value per channel (a module that sends
// unsigned values runs them together) is not guessed at: each channel is read on its own.
TEST_F(CApiTest, AnAllChannelsReplyThatDoesNotSplitIsReadChannelByChannel) {
    ModuleSimulator& sim = addModule("COM3");
    tessaro_module module = open("COM3");
    // One value for two channels, three values, an unsigned first value that runs into the next,
    // and an empty reply.
    for (const char* reply : {">+01.000\r", ">+01.000+02.000+03.000\r", ">01.000+02.000\r", ">\r"}) {
        sim.setNextReply(reply);
        sim.clearReceived();
        double values[2] = {7, 7};
        uint32_t count = 99;
        // Success with 1.25 in channel 0 shows the fallback reads got the simulator's configured
        // values. The override answered only the first command, whose 1.000 was dropped.
        ASSERT_EQ(tessaro_read_values(module, values, 2, &count), TESSARO_STATUS_SUCCESS) << reply;
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(values[0], 1.25) << reply;
        EXPECT_EQ(sim.received(), (std::vector<std::string>{"#01\r", "#010\r", "#011\r"})) << reply;
    }
}

TEST_F(CApiTest, ArgumentsThatWouldBeCutAreRefusedBeforeAnythingIsSent) {
    ModuleSimulator& sim = addModule("COM3");
    tessaro_module module = open("COM3");
    sim.clearReceived();
    double value = 0;
    // 0x100 is one past the largest code, which must fit the two hex digits the module stores, as
    // 0xFF as "FF" below shows.
    EXPECT_EQ(tessaro_set_range_code(module, 0, 0x100), TESSARO_STATUS_INVALID_PARAMETER);
    // An over-long unit and a null unit are both refused before any range lookup.
    EXPECT_EQ(tessaro_set_range(module, 0, 0, 10, "Vvvvvvvv", nullptr), TESSARO_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tessaro_set_range(module, 0, 0, 10, nullptr, nullptr), TESSARO_STATUS_INVALID_PARAMETER);
    // The module has channels 0 and 1 only, so -1 and 2 are out of range.
    EXPECT_EQ(tessaro_read_value(module, -1, &value), TESSARO_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tessaro_read_value(module, 2, &value), TESSARO_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(sim.received().empty());

    // 0xFF, the largest code that fits, goes through and reads back unchanged.
    EXPECT_EQ(tessaro_set_range_code(module, 1, 0xFF), TESSARO_STATUS_SUCCESS);
    EXPECT_EQ(sim.rangeCode(1), "FF");
    uint32_t code = 0;
    EXPECT_EQ(tessaro_get_range_code(module, 1, &code), TESSARO_STATUS_SUCCESS);
    EXPECT_EQ(code, 0xFFu);
}

TEST_F(CApiTest, AFailedOpenSaysWhy) {
    addModule("COM3");
    ModuleSimulator& silent = addModule("COM4");
    silent.setFault(Fault::NoReply);
    // A plain file at the port path: it exists but is not a terminal.
    std::ofstream(portPath("COM5")) << "not a terminal";
    addModule("COM6");
    // Takes the port's flock from outside the library, the same lock portIsFree tests, so COM6
    // looks held by another program.
    int holder = ::open(portPath("COM6").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        const char* port;
        tessaro_status status;
        tessaro_open_failure failure;
        std::string sentence; // tessaro_last_open_failure_text
    };
    for (const Case& c : {Case{"COM3", TESSARO_STATUS_SUCCESS, TESSARO_OPEN_OK, ""},
                          Case{"COM4", TESSARO_STATUS_ERROR, TESSARO_OPEN_NO_ANSWER, "no module answered"},
                          Case{"COM5", TESSARO_STATUS_ERROR, TESSARO_OPEN_NO_PORT, portPath("COM5") + " is not a serial port"},
                          Case{"COM6", TESSARO_STATUS_ERROR, TESSARO_OPEN_PORT_IN_USE, "port is in use by another program"},
                          Case{"COM7", TESSARO_STATUS_ERROR, TESSARO_OPEN_NO_PORT,
                               "no such port (" + portPath("COM7") + " does not exist)"},
                          // A path is no port name, even one that leads to a port.
                          Case{"../ports/COM3", TESSARO_STATUS_ERROR, TESSARO_OPEN_BAD_NAME,
                               "not a valid port name: a port is a name such as COM3, not a path"},
                          Case{"COM33", TESSARO_STATUS_INVALID_PARAMETER, TESSARO_OPEN_BAD_NAME,
                               "not a valid port name (COM1 to COM32)"},
                          Case{"", TESSARO_STATUS_INVALID_PARAMETER, TESSARO_OPEN_BAD_NAME,
                               "not a valid port name (COM1 to COM32)"}}) {
        // Preset to values the call must overwrite, so the checks show both outputs were written
        // on every path.
        tessaro_module module = 12345;
        tessaro_open_failure failure = -1;
        EXPECT_EQ(tessaro_open(c.port, &module, &failure), c.status) << c.port;
        EXPECT_EQ(failure, c.failure) << c.port;
        // The handle is TESSARO_NO_MODULE exactly when the open failed.
        EXPECT_EQ(module == TESSARO_NO_MODULE, c.status != TESSARO_STATUS_SUCCESS) << c.port;
        char sentence[256] = "unchanged";
        // Reports the sentence for the most recent open. It is empty after the successful one, not
        // left as "unchanged".
        EXPECT_EQ(tessaro_last_open_failure_text(sentence, sizeof sentence), TESSARO_STATUS_SUCCESS);
        EXPECT_EQ(sentence, c.sentence) << c.port;
        // Closes COM3's handle; on failure cases it closes TESSARO_NO_MODULE, which is refused and
        // harmless.
        tessaro_close(module);
    }
    ::close(holder);
    // The port that did not answer is free again: a failed probe gives its lock back.
    EXPECT_TRUE(tessaro::test::portIsFree(portPath("COM4")));
}

// Our own open handle locks the port against the probe: a module that stops answering must
// not be reported as a port somebody else holds.
TEST_F(CApiTest, AModuleThatStopsAnsweringOnAPortWeHoldIsNoAnswerNotInUse) {
    ModuleSimulator& sim = addModule("COM3");
    // This handle holds COM3's lock for the rest of the test.
    open("COM3");
    sim.setFault(Fault::NoReply);
    tessaro_module again = TESSARO_NO_MODULE;
    tessaro_open_failure failure = TESSARO_OPEN_OK;
    // The lower-case name is taken as a port name: the failure is NO_ANSWER, not BAD_NAME.
    EXPECT_EQ(tessaro_open("com3", &again, &failure), TESSARO_STATUS_ERROR);
    EXPECT_EQ(failure, TESSARO_OPEN_NO_ANSWER);
}

TEST_F(CApiTest, ListingGivesEveryModuleBack) {
    addModule("COM3", twoChannels(), "ttyVCP3");
    addModule("COM10", eightChannels(), "ttyVCP10");
    addModule("COM4"); // not behind a VCP driver name: not listed

    tessaro_port ports[2];
    std::memset(ports, 'x', sizeof ports);
    uint32_t count = 0;
    // Room for one of two: MORE_DATA and count 2. Only the first record is filled; the second
    // still starts with 'x'.
    EXPECT_EQ(tessaro_list_modules(ports, 1, &count), TESSARO_STATUS_MORE_DATA);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(ports[0].name, "COM3");
    EXPECT_EQ(ports[1].name[0], 'x');
    // Listing opens nothing that it keeps: both listed ports are free afterwards.
    for (const char* port : {"COM3", "COM10"})
        EXPECT_TRUE(tessaro::test::portIsFree(portPath(port))) << port;

    EXPECT_EQ(tessaro_list_modules(ports, 2, &count), TESSARO_STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    // COM10 comes after COM3, which is not the order a plain string comparison would give.
    EXPECT_STREQ(ports[1].name, "COM10");
    EXPECT_EQ(tessaro_list_modules(nullptr, 0, &count), TESSARO_STATUS_MORE_DATA);
    // Same rules as read_values: null with capacity 0 is a size query, null with capacity or a
    // null count is refused.
    EXPECT_EQ(tessaro_list_modules(nullptr, 1, &count), TESSARO_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tessaro_list_modules(ports, 2, nullptr), TESSARO_STATUS_INVALID_PARAMETER);
}

// The records come from what the scan read: no module is asked anything beyond the scan's
// name and firmware queries.
TEST_F(CApiTest, ModuleInfoComesFromTheScanAlone) {
    ModuleConfig newer = eightChannels();
    // A firmware other than the default shows each record's firmware is the one its own module
    // reported.
    newer.firmware = "1.10";
    ModuleSimulator& com3 = addModule("COM3", twoChannels(), "ttyVCP3");
    ModuleSimulator& com10 = addModule("COM10", newer, "ttyVCP10");
    addModule("COM4"); // not behind a VCP driver name: not listed

    tessaro_module_info modules[3];
    std::memset(modules, 'x', sizeof modules);
    uint32_t count = 0;
    ASSERT_EQ(tessaro_list_module_info(modules, 3, &count), TESSARO_STATUS_SUCCESS);
    ASSERT_EQ(count, 2u);
    struct Expected {
        const char* port;
        const char* name;
        const char* firmware;
        uint32_t channels;
    } const expected[] = {{"COM3", "TQM-5502AI", "1.00", 2}, {"COM10", "TQM-5508AI", "1.10", 8}};
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].port);
        EXPECT_STREQ(modules[i].port, expected[i].port);
        EXPECT_STREQ(modules[i].name, expected[i].name);
        EXPECT_STREQ(modules[i].firmware, expected[i].firmware);
        EXPECT_EQ(modules[i].channels, expected[i].channels);
    }
    // Capacity 3 with two found leaves the third record untouched.
    EXPECT_EQ(modules[2].port[0], 'x'); // nothing written past the modules found
    // Each listed module received exactly the name and firmware queries, in that order, and
    // nothing for channels or values.
    const std::vector<std::string> scan{"$01M\r", "$01F\r"};
    EXPECT_EQ(com3.received(), scan);
    EXPECT_EQ(com10.received(), scan);
    for (const char* port : {"COM3", "COM10"})
        EXPECT_TRUE(tessaro::test::portIsFree(portPath(port))) << port;

    std::memset(modules, 'x', sizeof modules);
    // With capacity 1 the first record is still filled, and the second is left alone.
    EXPECT_EQ(tessaro_list_module_info(modules, 1, &count), TESSARO_STATUS_MORE_DATA);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(modules[0].name, "TQM-5502AI");
    EXPECT_EQ(modules[1].port[0], 'x');
    EXPECT_EQ(tessaro_list_module_info(nullptr, 0, &count), TESSARO_STATUS_MORE_DATA);
    EXPECT_EQ(tessaro_list_module_info(nullptr, 1, &count), TESSARO_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tessaro_list_module_info(modules, 1, nullptr), TESSARO_STATUS_INVALID_PARAMETER);
}

// A close from another thread during a call: the call finishes on a live device, and the
// port is given back once it returns. (Run under the sanitizer builds to catch a use after free.)
TEST_F(CApiTest, ACloseDuringAnotherThreadsCallTakesEffectWhenTheCallReturns) {
    ModuleSimulator& sim = addModule("COM3");
    tessaro_module module = open("COM3");
    sim.clearReceived();
    double value = 0;
    tessaro_status status = TESSARO_STATUS_ERROR;
    std::thread reader([&] { status = tessaro_read_value(module, 0, &value); });
    // Waits until the reader's command has reached the simulator, so the close below lands while
    // that call is in progress.
    ASSERT_TRUE(sim.waitForCommands(1, 5s));
    // The close succeeds at once and the handle is gone for new calls: a second close is refused.
    EXPECT_EQ(tessaro_close(module), TESSARO_STATUS_SUCCESS);
    EXPECT_EQ(tessaro_close(module), TESSARO_STATUS_INVALID_PARAMETER);
    reader.join();
    // The call already in progress still completes with channel 0's value. The port is free only
    // after it returned.
    EXPECT_EQ(status, TESSARO_STATUS_SUCCESS);
    EXPECT_EQ(value, 1.25);
    EXPECT_TRUE(tessaro::test::portIsFree(portPath("COM3")));
}

TEST_F(CApiTest, ThreadsOpeningAndClosingOnePortGetDistinctHandlesAndLeaveItFree) {
    addModule("COM3");
    constexpr int kThreads = 4;
    std::vector<tessaro_module> handles(kThreads, TESSARO_NO_MODULE);
    std::vector<tessaro_status> closes(kThreads, TESSARO_STATUS_ERROR);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // The open status is not checked here. A failed open leaves NO_MODULE, so two failures
            // would shrink the set below kThreads and its close would not succeed.
            tessaro_open("COM3", &handles[i], nullptr);
            closes[i] = tessaro_close(handles[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Four different handles, though each thread closed its own: no handle came back for another
    // thread.
    EXPECT_EQ(std::set<tessaro_module>(handles.begin(), handles.end()).size(), size_t{kThreads});
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(closes[i], TESSARO_STATUS_SUCCESS) << i;
    EXPECT_TRUE(tessaro::test::portIsFree(portPath("COM3")));
}

TEST(CApiStatusText, EveryStatusHasItsText) {
    struct Case {
        tessaro_status status;
        const char* text;
    };
    // A value that is no status still gets SUCCESS and the text "unknown status" rather than a
    // refusal.
    for (const Case& c : {Case{TESSARO_STATUS_SUCCESS, "success"}, Case{TESSARO_STATUS_INVALID_PARAMETER, "invalid parameter"},
                          Case{TESSARO_STATUS_ERROR, "failed: no port, no valid module reply, or no range catalogue entry"},
                          Case{TESSARO_STATUS_UNSUPPORTED, "not supported by the module's firmware"},
                          Case{TESSARO_STATUS_MORE_DATA, "more data than the buffer holds"}, Case{12345u, "unknown status"}}) {
        char text[128];
        EXPECT_EQ(tessaro_status_text(c.status, text, sizeof text), TESSARO_STATUS_SUCCESS);
        EXPECT_STREQ(text, c.text);
    }
}

} // namespace
