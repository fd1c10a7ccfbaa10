// The device object on a real terminal: identity replies, the exchange's pauses and stale
// lines, misbehaving and vanishing modules, ports working in parallel.
#include "library_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace tessaro::test {
namespace {

using EApiCommon::IatAI;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// acquire expects success and returns the device, null if none. name and firmware read through
// readText with the given capacity, optionally passing out the status. channels returns -1 when
// getChannelNum writes nothing.
class DeviceTest : public LibraryTest {
protected:
    IatAI* acquire(const std::string& port) {
        IatAI* device = nullptr;
        EXPECT_EQ(lib().getDevice(&device, port), EAPI_STATUS_SUCCESS);
        return device;
    }
    static std::string name(IatAI* device, uint32_t capacity = 256, EApiStatus_t* status = nullptr) {
        return readText([&](char* t, uint32_t* l) { return device->getDevName(t, l); }, capacity, status);
    }
    static std::string firmware(IatAI* device, uint32_t capacity = 256, EApiStatus_t* status = nullptr) {
        return readText([&](char* t, uint32_t* l) { return device->getFwVersion(t, l); }, capacity, status);
    }
    static int32_t channels(IatAI* device) {
        int32_t count = -1;
        EXPECT_EQ(device->getChannelNum(&count), EAPI_STATUS_SUCCESS);
        return count;
    }
};

// Acquisition sends exactly "$01M\r" then "$01F\r" and stores both answers, seen through
// internals(). The "08" in the name gives eight channels.
TEST_F(DeviceTest, AcquisitionReadsIdentityWithExactCommandBytes) {
    auto config = eightChannelModule();
    config.firmware = "2.01b";
    auto& module = addModule("COM3", config);
    load();
    IatAI* device = acquire("COM3");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(module.received(), (std::vector<std::string>{"$01M\r", "$01F\r"}));
    EXPECT_EQ(name(device), "TQM-5508AI");
    EXPECT_EQ(firmware(device), "2.01b");
    EXPECT_EQ(channels(device), 8);
    EXPECT_STREQ(internals(device).devName, "TQM-5508AI");
    EXPECT_STREQ(internals(device).fwVersion, "2.01b");
    lib().delDeviceByAddr(&device);
}

// The channel count comes from the digit before an "AI" suffix of the copied text: 5502AI gives 2
// and 5508AI gives 8. A letter in that place gives 0. Without the suffix, the eight channels from
// acquisition stay. Capacity 9 copies only "TQM-5502", so the suffix is not seen. COM4 is added
// after load() and can still be acquired. Each fresh device first reads "TQM-5508AI"; the queued
// reply answers the name call.
TEST_F(DeviceTest, TheNameSetsTheChannelCount) {
    struct Case {
        std::string reply; // the module's whole reply to "$01M"
        uint32_t capacity;
        std::string text;
        int32_t channels;
    } const cases[] = {
        {"!01TQM-5502AI\r", 256, "TQM-5502AI", 2},
        {"!01TQM-5508AI\r", 256, "TQM-5508AI", 8},
        {"!01TQM-550XAI\r", 256, "TQM-550XAI", 0},     // a letter before AI
        {"!01TQM-5502A\r", 256, "TQM-5502A", 8},       // no AI suffix: count unchanged
        {"!01TQM-5502AI\r", 9, "TQM-5502", 8},         // a cut name hides the suffix
        {">01TQM-5502AI\r", 256, "TQM-5502AI", 2},     // '>' is accepted as well
    };
    addModule("COM3", eightChannelModule());
    load();
    auto& module = addModule("COM4", eightChannelModule());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        IatAI* device = acquire("COM4"); // a fresh device: 8 channels
        module.setNextReply(c.reply);
        EApiStatus_t status = 0;
        EXPECT_EQ(name(device, c.capacity, &status), c.text);
        EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
        EXPECT_EQ(channels(device), c.channels);
        lib().delDeviceByAddr(&device);
    }
}

// The stored name is what was copied, at most 63 characters: capacity 5 stores "TQM-". Capacity 1
// copies nothing, and an empty name "!01\r" returns empty; both leave the earlier stored name.
TEST_F(DeviceTest, IdentityTextsAreCutToTheCallersBuffer) {
    const std::string longName(100, 'N');
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    struct Case {
        std::string reply;
        uint32_t capacity;
        std::string text;
        std::string stored; // devName afterwards
    } const cases[] = {
        {"!01TQM-5502AI\r", 5, "TQM-", "TQM-"},
        {"!01" + longName + "\r", 256, longName, longName.substr(0, 63)},
        {"!01" + longName + "\r", 64, longName.substr(0, 63), longName.substr(0, 63)},
        {"!01TQM-5502AI\r", 1, "", longName.substr(0, 63)}, // nothing copied, nothing stored
        {"!01\r", 256, "", longName.substr(0, 63)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply + " into " + std::to_string(c.capacity));
        module.setNextReply(c.reply);
        EApiStatus_t status = 0;
        EXPECT_EQ(name(device, c.capacity, &status), c.text);
        EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
        EXPECT_EQ(std::string(internals(device).devName), c.stored);
    }
    lib().delDeviceByAddr(&device);
}

// The exchange runs even with length 0: "$01F" is sent and the length stays 0. The next call fails
// on an unanswered exchange, which shows the module is still asked.
TEST_F(DeviceTest, ALengthOfZeroStillAsksTheModuleButWritesNothing) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    module.clearReceived();
    char text[8] = "keep";
    uint32_t length = 0;
    EXPECT_EQ(device->getFwVersion(text, &length), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(module.received(), std::vector<std::string>{"$01F\r"});
    module.setFault(sim::Fault::NoReply, 1);
    EXPECT_EQ(device->getFwVersion(text, &length), EAPI_STATUS_ERROR);
    lib().delDeviceByAddr(&device);
}

// An unanswered or misstarted reply fails only after at least 400 ms, the exchange's two pauses.
// Text, length and stored name are untouched.
TEST_F(DeviceTest, FailedRepliesLeaveTheCallersBufferAlone) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    const sim::Fault faults[] = {sim::Fault::NoReply, sim::Fault::WrongFirstChar};
    for (sim::Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        module.setFault(fault, 1);
        char text[16] = "untouched";
        uint32_t length = sizeof text;
        const auto start = Clock::now();
        EXPECT_EQ(device->getDevName(text, &length), EAPI_STATUS_ERROR);
        EXPECT_GE(Clock::now() - start, milliseconds(400)); // the exchange's two pauses
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(length, sizeof text);
        EXPECT_STREQ(internals(device).devName, "TQM-5502AI");
    }
    lib().delDeviceByAddr(&device);
}

// The firmware reply arrives after its exchange has given up; the name exchange must discard it
// rather than return "1.00" as the name.
TEST_F(DeviceTest, ALateReplyIsDiscardedByTheNextExchange) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    module.setFault(sim::Fault::LateReply, 1);
    EApiStatus_t status = 0;
    firmware(device, 256, &status);
    EXPECT_EQ(status, EAPI_STATUS_ERROR);
    // The late firmware reply is waiting now; the name exchange must not take it as its reply.
    EXPECT_EQ(name(device, 256, &status), "TQM-5502AI");
    EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
    lib().delDeviceByAddr(&device);
}

// Noise before a reply is skipped. A long line fills 255 bytes with no CR and fails, and its
// leftover must not answer the next firmware exchange.
TEST_F(DeviceTest, NoiseAndOverlongLinesDoNotShiftLaterReplies) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    EApiStatus_t status = 0;

    module.setFault(sim::Fault::NoiseBeforeReply, 1);
    EXPECT_EQ(firmware(device, 256, &status), "1.00");
    EXPECT_EQ(name(device, 256, &status), "TQM-5502AI");
    EXPECT_EQ(status, EAPI_STATUS_SUCCESS);

    module.setFault(sim::Fault::LongLine, 1);
    name(device, 256, &status);
    EXPECT_EQ(status, EAPI_STATUS_ERROR); // 255 bytes kept: the line never ended
    EXPECT_EQ(firmware(device, 256, &status), "1.00");
    EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
    lib().delDeviceByAddr(&device);
}

// A missing CR, a NUL before the CR, or nothing after the address each fails. The caller's buffer,
// the stored identity and the two channels all stay, and the next exchange still works.
TEST_F(DeviceTest, IdentityRepliesCutShortAreErrorsAndLeaveEverythingAlone) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    struct Case {
        const char* what;
        std::string reply;
        bool firmwareAsked; // else the name
    } const cases[] = {
        {"firmware without its CR", "!011.10", true},
        {"name without its CR", "!01TQM-5508AI", false},
        {"NUL inside the line", std::string("!01TQM-5") + '\0' + "508AI\r", false},
        {"nothing after the address", "!01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module.setNextReply(c.reply);
        char text[16] = "keep";
        uint32_t length = sizeof text;
        const EApiStatus_t status =
            c.firmwareAsked ? device->getFwVersion(text, &length) : device->getDevName(text, &length);
        EXPECT_EQ(status, EAPI_STATUS_ERROR);
        EXPECT_STREQ(text, "keep");
        EXPECT_EQ(length, sizeof text);
        EXPECT_STREQ(internals(device).fwVersion, "1.00");
        EXPECT_STREQ(internals(device).devName, "TQM-5502AI");
        int32_t channels = 0;
        device->getChannelNum(&channels);
        EXPECT_EQ(channels, 2);
        EApiStatus_t next = 0;
        EXPECT_EQ(firmware(device, 256, &next), "1.00"); // the next exchange works
        EXPECT_EQ(next, EAPI_STATUS_SUCCESS);
    }
    lib().delDeviceByAddr(&device);
}

// After a hang-up, each exchange fails after only its pauses; three of them stay under 3×400 ms
// plus a margin. Release still succeeds and nulls the caller's pointer.
TEST_F(DeviceTest, AModuleThatHangsUpFailsExchangesAndReleasesCleanly) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = acquire("COM3");
    module.setFault(sim::Fault::HangUp, 1);
    const auto start = Clock::now();
    EApiStatus_t status = 0;
    name(device, 256, &status);
    EXPECT_EQ(status, EAPI_STATUS_ERROR);
    firmware(device, 256, &status);
    EXPECT_EQ(status, EAPI_STATUS_ERROR);
    char value[32];
    uint32_t length = sizeof value;
    EXPECT_EQ(device->getValue(value, &length, 0), EAPI_STATUS_ERROR);
    // Three exchanges, each only its two pauses: no waiting on a dead terminal.
    EXPECT_LT(Clock::now() - start, milliseconds(3 * 400 + 1000));
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(device, nullptr);
}

TEST_F(DeviceTest, TwoPortsExchangeWithoutWaitingForEachOther) {
    addModule("COM3");
    addModule("COM4");
    load();
    IatAI* a = acquire("COM3");
    IatAI* b = acquire("COM4");
    struct Span {
        Clock::time_point begin, end;
        EApiStatus_t status = 0;
    } spans[2];
    // Each thread reads channel 1 on its own port and records when its exchange began and ended.
    auto read = [](IatAI* device, Span& span) {
        char text[32];
        uint32_t length = sizeof text;
        span.begin = Clock::now();
        span.status = device->getValue(text, &length, 1);
        span.end = Clock::now();
    };
    std::thread first(read, a, std::ref(spans[0]));
    std::thread second(read, b, std::ref(spans[1]));
    first.join();
    second.join();
    EXPECT_EQ(spans[0].status, EAPI_STATUS_SUCCESS);
    EXPECT_EQ(spans[1].status, EAPI_STATUS_SUCCESS);
    // Serialised exchanges could not overlap in time; parallel ones do.
    EXPECT_LT(spans[0].begin, spans[1].end);
    EXPECT_LT(spans[1].begin, spans[0].end);
    lib().delDeviceByAddr(&a);
    lib().delDeviceByAddr(&b);
}

// Meant for the ThreadSanitizer build as much as for the plain one: acquisitions rewrite the
// identity while another holder reads it outside the slot lock.
TEST_F(DeviceTest, ConcurrentAcquisitionsNeverTearTheIdentity) {
    writeRangeFile(exampleCatalogue());
    addModule("COM3");
    load();
    IatAI* held = acquire("COM3");
    std::atomic<bool> done{false};
    std::vector<std::string> problems;
    // The reader loops while acquisitions of the same port rewrite the identity. Any count other
    // than 2, a failed range read, or a unit other than "V" is recorded. Only this thread writes
    // problems, and the main thread reads it after join.
    std::thread reader([&] {
        while (!done) {
            int32_t count = 0;
            held->getChannelNum(&count);
            _AI_VALRANGE_INFO_ info{};
            info.size = sizeof info;
            // The range lookup after the exchange reads the stored name and firmware.
            const EApiStatus_t status = held->getValRange(&info, 0);
            if (count != 2 || status != EAPI_STATUS_SUCCESS || std::string(info.unitText) != "V")
                problems.push_back("count " + std::to_string(count) + ", status " + std::to_string(status));
        }
    });
    for (int i = 0; i < 3; ++i) {
        IatAI* again = acquire("COM3");
        lib().delDeviceByAddr(&again);
    }
    done = true;
    reader.join();
    // gtest builds the streamed message only when the expectation fails, so front() is reached
    // only with a non-empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_STREQ(internals(held).devName, "TQM-5502AI");
    lib().delDeviceByAddr(&held);
}

} // namespace
} // namespace tessaro::test
