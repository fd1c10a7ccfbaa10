// A watched port against a simulated module that is pulled out and plugged back in: down once
// and up once, however long it stays out; within two seconds each way; a module that misses a
// reply taken up again on its port; and a watch that ends at once when asked to, whatever it
// is waiting for.
#include "module_simulator.h"
#include "tessaro_library.h"
#include "test_env.h"
#include "watched_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tessaro::client::LinkState;
using tessaro::client::StateChange;
using tessaro::client::Sweep;
using tessaro::client::WatchedModule;
using tessaro::client::WatchOptions;
using tessaro::client::WatchStatus;
using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 20s;       // for something that must happen, on a loaded machine
constexpr auto kReconnectLimit = 2s;  // how long a change of the module may take to show

ModuleConfig twoChannels() {
    ModuleConfig config;
    config.name = "TQM-5502AI";
    config.firmware = "1.00";
    config.rangeCodes = {"0A", "0B"};
    config.values = {"+01.000", "-02.500"};
    return config;
}

// What the handlers were told, in order, for the test thread to wait on.
class Recorder {
public:
    void change(const StateChange& change) {
        {
            std::lock_guard lock(mutex_);
            changes_.push_back({change.state, Clock::now(), change.reason});
        }
        arrived_.notify_all();
    }
    void sweep(const Sweep& sweep) {
        {
            std::lock_guard lock(mutex_);
            sweeps_.push_back({sweep.values, Clock::now(), sweep.ranges});
        }
        arrived_.notify_all();
    }

    struct Change {
        LinkState state;
        Clock::time_point at;
        std::string reason;
    };
    struct Reading {
        std::vector<std::string> values;
        Clock::time_point at;
        std::vector<tessaro::client::Range> ranges;
    };

    // Waits until the n-th change (counted from 1) was told; returns it.
    std::optional<Change> waitForChange(size_t n, std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return changes_.size() >= n; }))
            return std::nullopt;
        return changes_[n - 1];
    }
    // Waits for a sweep that ended after `after`.
    std::optional<Reading> waitForSweepAfter(Clock::time_point after, std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock lock(mutex_);
        auto later = [&] { return !sweeps_.empty() && sweeps_.back().at > after; };
        if (!arrived_.wait_for(lock, timeout, later))
            return std::nullopt;
        return sweeps_.back();
    }
    std::vector<LinkState> states() const {
        std::lock_guard lock(mutex_);
        std::vector<LinkState> states;
        for (const Change& change : changes_)
            states.push_back(change.state);
        return states;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Change> changes_;
    std::vector<Reading> sweeps_;
};

class WatchedModuleTest : public ::testing::Test {
protected:
    WatchedModuleTest() {
        tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
        library_ = std::make_unique<tessaro::test::TessaroLibrary>();
        exports_ = {library_->getDevice, library_->delDevice, library_->delDeviceByAddr, library_->getDevices};
    }

    ModuleSimulator& addModule(const std::string& port) {
        simulators_.push_back(std::make_unique<ModuleSimulator>(twoChannels(), dir_.portDir(), port));
        return *simulators_.back();
    }

    std::unique_ptr<WatchedModule> watch(const std::string& port, WatchOptions options = {}) {
        return std::make_unique<WatchedModule>(
            exports_, port, options, [this](const StateChange& c) { recorder.change(c); },
            [this](const Sweep& s) { recorder.sweep(s); });
    }

    // Polls the watcher's status until it satisfies done.
    static bool waitForStatus(const WatchedModule& watched, const std::function<bool(const WatchStatus&)>& done) {
        const auto deadline = Clock::now() + kPatience;
        while (!done(watched.status())) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    const tessaro::client::Exports& library() const { return exports_; }

    Recorder recorder;

private:
    tessaro::test::IsolatedDir dir_;
    std::unique_ptr<tessaro::test::TessaroLibrary> library_;
    tessaro::client::Exports exports_;
    std::vector<std::unique_ptr<ModuleSimulator>> simulators_;
};

TEST_F(WatchedModuleTest, AnUnpluggedModuleIsDownOnceAndUpOnceWithinTwoSecondsEachWay) {
    ModuleSimulator& module = addModule("COM3");
    WatchOptions options;
    options.interval = 500ms;
    auto watched = watch("COM3", options);
    watched->start();

    ASSERT_TRUE(recorder.waitForChange(1));
    ASSERT_TRUE(waitForStatus(*watched, [](const WatchStatus& s) { return s.ranges.size() == 2 && s.last; }));
    WatchStatus status = watched->status();
    EXPECT_EQ(status.state, LinkState::up);
    EXPECT_EQ(status.name, "TQM-5502AI");
    EXPECT_EQ(status.firmware, "1.00");
    EXPECT_EQ(status.channels, 2);
    EXPECT_EQ(status.ranges[0].codeText, "0A");
    EXPECT_EQ(status.ranges[1].unit, "mA");
    EXPECT_EQ(status.last->values, (std::vector<std::string>{"+01.000", "-02.500"}));

    const auto unplugged = Clock::now();
    module.unplug();
    const auto down = recorder.waitForChange(2);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->state, LinkState::down);
    EXPECT_FALSE(down->reason.empty());
    EXPECT_LE(down->at - unplugged, kReconnectLimit);
    // Nothing more is told while it is out, however long that is.
    std::this_thread::sleep_for(2500ms);
    status = watched->status();
    EXPECT_EQ(recorder.states(), (std::vector<LinkState>{LinkState::up, LinkState::down}));
    EXPECT_EQ(status.state, LinkState::down);
    EXPECT_EQ(status.reason, down->reason);
    EXPECT_EQ(status.name, "TQM-5502AI"); // what was known stays known

    module.setValue(1, "+04.000");
    const auto replugged = Clock::now();
    module.replug();
    const auto up = recorder.waitForChange(3);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->state, LinkState::up);
    EXPECT_LE(up->at - replugged, kReconnectLimit);
    const auto reading = recorder.waitForSweepAfter(up->at);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->values, (std::vector<std::string>{"+01.000", "+04.000"}));

    watched->stop();
    watched->join();
    EXPECT_EQ(recorder.states(), (std::vector<LinkState>{LinkState::up, LinkState::down, LinkState::up}));
    EXPECT_TRUE(tessaro::test::portIsFree(module.portPath()));
}

// The ranges are read before the first sweep, so its values already carry them; only the
// channels asked for cost an exchange (one the module lacks is left out).
TEST_F(WatchedModuleTest, TheFirstSweepCarriesTheRangesOfTheChannelsAskedFor) {
    ModuleSimulator& module = addModule("COM5");
    WatchOptions options;
    options.readIdentity = false;
    options.rangeChannels = {1, 7};
    auto watched = watch("COM5", options);
    watched->start();
    const auto first = recorder.waitForSweepAfter(Clock::time_point{});
    ASSERT_TRUE(first);
    watched->stop();
    watched->join();
    ASSERT_EQ(first->ranges.size(), 1u);
    EXPECT_EQ(first->ranges[0].channel, 1);
    EXPECT_EQ(first->ranges[0].unit, "mA");
    const std::vector<std::string> received = module.received();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 4),
              (std::vector<std::string>{"$01M\r", "$01F\r", "$018C1\r", "#01\r"}));
}

// A module that misses one reply while its port stays: down, then back after a second.
TEST_F(WatchedModuleTest, AModuleThatMissesAReplyIsAcquiredAgainOnItsPort) {
    ModuleSimulator& module = addModule("COM4");
    auto watched = watch("COM4");
    watched->start();
    ASSERT_TRUE(waitForStatus(*watched, [](const WatchStatus& s) { return s.ranges.size() == 2; }));
    module.setFault(tessaro::sim::Fault::NoReply, 1);
    ASSERT_TRUE(recorder.waitForChange(2));
    const auto up = recorder.waitForChange(3);
    ASSERT_TRUE(up);
    EXPECT_TRUE(recorder.waitForSweepAfter(up->at));
    const WatchStatus status = watched->status();
    EXPECT_EQ(status.failedSweeps, 1u);
    EXPECT_EQ(status.attempts, 2u);
    EXPECT_EQ(status.failedAttempts, 0u);
    EXPECT_EQ(recorder.states(), (std::vector<LinkState>{LinkState::up, LinkState::down, LinkState::up}));
}

// Started before its module: down with the reason, then up the moment the port appears.
TEST_F(WatchedModuleTest, AModulePluggedInLaterIsTakenUpAtOnce) {
    auto watched = watch("COM7");
    watched->start();
    const auto down = recorder.waitForChange(1);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->state, LinkState::down);
    EXPECT_NE(down->reason.find("no such port"), std::string::npos) << down->reason;
    // The port is not tried again while it is not there.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(watched->status().state, LinkState::down);
    EXPECT_EQ(watched->status().failedAttempts, 1u);
    EXPECT_EQ(watched->status().channels, 0);

    const auto plugged = Clock::now();
    addModule("COM7");
    const auto up = recorder.waitForChange(2);
    ASSERT_TRUE(up);
    EXPECT_LE(up->at - plugged, kReconnectLimit);
    EXPECT_EQ(recorder.states(), (std::vector<LinkState>{LinkState::down, LinkState::up}));
}

TEST_F(WatchedModuleTest, WorkWithTheModuleRunsOnlyWhileItIsUpAndTheRangesAreReadAgain) {
    ModuleSimulator& module = addModule("COM5");
    auto watched = watch("COM5");
    watched->start();
    ASSERT_TRUE(waitForStatus(*watched, [](const WatchStatus& s) { return s.ranges.size() == 2; }));
    EXPECT_TRUE(watched->withModule([](tessaro::client::Module& m) { m.setRangeCode(1, 0x0A); }));
    EXPECT_EQ(module.rangeCode(1), "0A");
    ASSERT_TRUE(waitForStatus(*watched, [](const WatchStatus& s) { return s.ranges[1].codeText == "0A"; }));
    EXPECT_EQ(watched->status().ranges[1].unit, "V");

    module.unplug();
    ASSERT_TRUE(recorder.waitForChange(2));
    bool ran = false;
    EXPECT_FALSE(watched->withModule([&](tessaro::client::Module&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(WatchedModuleTest, StopEndsEveryWaitAtOnce) {
    addModule("COM6");
    struct Case {
        const char* what;
        const char* port;
        LinkState waitsIn;
    } const cases[] = {
        {"between two sweeps a minute apart", "COM6", LinkState::up},
        {"between two attempts a minute apart", "COM8", LinkState::down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchOptions options;
        options.interval = 60s;
        options.retry = 60s;
        options.readRanges = false;
        auto watched = watch(c.port, options);
        watched->start();
        ASSERT_TRUE(waitForStatus(*watched, [&](const WatchStatus& s) {
            return s.state == c.waitsIn && (c.waitsIn == LinkState::down || s.last);
        }));
        const auto asked = Clock::now();
        watched->stop();
        watched->join();
        EXPECT_LT(Clock::now() - asked, 1s); // the device's release included
    }
}

// A caller with a stop of its own ends the watch through its wait.
TEST_F(WatchedModuleTest, AWaitOfTheCallersOwnEndsTheWatch) {
    addModule("COM9");
    std::atomic<bool> ending{false};
    std::atomic<int> waits{0};
    WatchOptions options;
    options.readIdentity = false;
    options.readRanges = false;
    options.wait = [&](std::chrono::milliseconds duration) {
        ++waits;
        const auto until = Clock::now() + duration;
        while (Clock::now() < until && !ending)
            std::this_thread::sleep_for(5ms);
        return !ending;
    };
    auto watched = watch("COM9", options);
    watched->start();
    ASSERT_TRUE(recorder.waitForSweepAfter(Clock::now()));
    ASSERT_TRUE(recorder.waitForSweepAfter(Clock::now()));
    ending = true;
    const auto asked = Clock::now();
    watched->join();
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_GE(waits, 2);
    EXPECT_EQ(watched->status().name, ""); // not asked for
}

} // namespace

// A device the scan handed out is watched as it is (opening its port again would fail: this
// process holds it), and every exchange the watch makes is told.
TEST_F(WatchedModuleTest, AHandedOutDeviceIsWatchedWithoutAnotherOpenAndEveryExchangeIsTold) {
    ModuleSimulator& module = addModule("COM5");
    EApiCommon::IatAI* device = nullptr;
    ASSERT_EQ(library().getDevice(&device, "COM5"), EAPI_STATUS_SUCCESS);
    std::atomic<int> worked{0};
    std::atomic<int> failed{0};
    WatchOptions options;
    options.interval = 0ms;
    options.exchanged = [&](bool ok) { ++(ok ? worked : failed); };
    auto watched = watch("COM5", options);
    watched->adopt(device);
    watched->start();
    ASSERT_TRUE(waitForStatus(*watched, [](const WatchStatus& s) { return s.sweeps >= 2; }));
    watched->stop();
    watched->join();

    const WatchStatus status = watched->status();
    EXPECT_EQ(recorder.states(), (std::vector<LinkState>{LinkState::up}));
    EXPECT_EQ(status.attempts, 1u);
    // Name and firmware, a range per channel, then the sweeps.
    EXPECT_EQ(worked.load(), 2 + 2 + static_cast<int>(status.sweeps));
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(tessaro::test::portIsFree(module.portPath()));
}

TEST_F(WatchedModuleTest, AHandedOutDeviceThatIsNeverWatchedIsGivenBack) {
    ModuleSimulator& module = addModule("COM6");
    EApiCommon::IatAI* device = nullptr;
    ASSERT_EQ(library().getDevice(&device, "COM6"), EAPI_STATUS_SUCCESS);
    watch("COM6")->adopt(device); // destroyed at the end of the statement
    EXPECT_TRUE(tessaro::test::portIsFree(module.portPath()));
}
