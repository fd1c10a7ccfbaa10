// One port watched without end: its module acquired, swept (one all-channels exchange per
// sweep) and, when an exchange fails, marked down at once and its device given back, then
// acquired again every second until the module answers again. A port that is gone (an adapter
// pulled out) is not tried while it is gone, and is tried the moment it is back. Every change
// of state is told once, through a handler, so a caller logs one line per change and never one
// per failed sweep.
//
// Threads: run() works on the calling thread (start() gives it one of its own) until stop().
// status(), stop(), refreshRanges() and withModule() may be called from any thread meanwhile,
// the handlers included; the handlers run on the watching thread, with no lock held, and must
// not throw. A wait never outlasts a stop; an exchange in progress is finished first (about
// half a second).
#pragma once

#include "library_loader.h"
#include "module.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::client {

enum class LinkState {
    connecting, // before the first attempt ended
    up,         // the module answers
    down,       // it did not; attempts go on
};

// "connecting", "up", "down".
const char* linkStateName(LinkState state);

struct StateChange {
    std::string port;
    LinkState state = LinkState::connecting; // up or down
    LinkState previous = LinkState::connecting;
    std::string reason; // down: why, a sentence without the port name; up: empty
    std::chrono::system_clock::time_point time;
};

struct Sweep {
    std::string port;
    std::chrono::system_clock::time_point time; // when the exchange ended
    std::vector<std::string> values;             // per channel, as the module wrote it
    // With readRanges: the ranges these values were measured in (as status().ranges).
    std::vector<Range> ranges;
};

struct WatchStatus {
    std::string port;
    LinkState state = LinkState::connecting;
    std::chrono::system_clock::time_point since; // when the present state began
    std::string reason;                          // down: why
    // Known once the module answered (name and firmware only with readIdentity); kept while
    // it is down, renewed at every acquisition.
    std::string name;
    std::string firmware;
    int channels = 0;
    std::vector<Range> ranges; // with readRanges, before the first sweep of every acquisition
    std::optional<Sweep> last; // the last sweep that succeeded
    uint64_t sweeps = 0;       // all-channels exchanges tried
    uint64_t failedSweeps = 0;
    uint64_t attempts = 0; // acquisitions tried
    uint64_t failedAttempts = 0;
};

struct WatchOptions {
    // From the start of one sweep to the start of the next; a sweep that takes longer (or 0)
    // is followed at once by the next, so the module's own pace is the floor.
    std::chrono::milliseconds interval{1000};
    // Between two acquisitions while the module is down and its port is there.
    std::chrono::milliseconds retry{1000};
    // How often a port that is gone is looked for (no exchange, a look at its name).
    std::chrono::milliseconds presenceCheck{100};
    // Name and firmware at every acquisition: two exchanges more before the module is up.
    bool readIdentity = true;
    // The ranges (one exchange per channel) before the first sweep of every acquisition and
    // before the sweep after refreshRanges() or withModule(): every sweep carries the ranges
    // its values were measured in, the first one included.
    bool readRanges = true;
    // The channels whose ranges are read, in this order; empty: every channel. A channel the
    // module does not have is left out.
    std::vector<int> rangeChannels;
    // Waits up to the given time and returns false when the watch must end: for a caller with
    // a stop of its own (a signal). Without it the watcher waits on its own, woken by stop().
    // With it, stop() takes effect when the wait returns.
    std::function<bool(std::chrono::milliseconds)> wait;
    // Told after every exchange the watcher makes (name, firmware, ranges, sweeps) whether it
    // worked, on the watching thread: for counters. Exchanges of withModule() work are the
    // caller's to count.
    std::function<void(bool ok)> exchanged;
};

class WatchedModule {
public:
    using ChangeHandler = std::function<void(const StateChange&)>;
    using SweepHandler = std::function<void(const Sweep&)>;

    WatchedModule(const Exports& library, std::string port, WatchOptions options = {}, ChangeHandler onChange = {},
                  SweepHandler onSweep = {});
    // Stops, and joins the thread start() made. A run() on another thread must have returned.
    ~WatchedModule();
    WatchedModule(const WatchedModule&) = delete;
    WatchedModule& operator=(const WatchedModule&) = delete;

    const std::string& port() const { return port_; }

    // Before run() or start(): the first acquisition takes over this device, which
    // EApiAIGetDevices handed out for the port, instead of opening the port again. A device
    // never taken over is given back by the destructor.
    void adopt(EApiCommon::IatAI* device);

    // Watches until stop(), then gives the device back. Once per object.
    void run();
    void start();
    void stop();
    void join();
    bool stopRequested() const;

    WatchStatus status() const;
    // The ranges are read again before the next sweep.
    void refreshRanges();
    // Runs work with the module on the calling thread while the module is up (the sweeps wait
    // meanwhile); false, without running it, while it is not. Whatever work throws comes back
    // to the caller; the next sweep tells whether the module is still there.
    bool withModule(const std::function<void(Module&)>& work);

private:
    using SteadyClock = std::chrono::steady_clock;

    bool pause(std::chrono::milliseconds duration);
    bool pauseUntil(SteadyClock::time_point at);
    bool waitForAttempt(SteadyClock::time_point at, bool portWasGone);
    bool acquire(bool& portGone);
    // Reads the wanted ranges, then the values; started is when the values were asked for.
    bool sweep(SteadyClock::time_point& started);
    // With the module held: the ranges, when they are wanted. Throws when an exchange fails;
    // false when a stop cut the reading short.
    bool readWantedRanges();
    template <typename Exchange> auto counted(Exchange&& exchange);
    void goDown(const std::string& reason);
    void changeState(LinkState state, const std::string& reason);

    const Exports& library_;
    const std::string port_;
    const WatchOptions options_;
    const ChangeHandler onChange_;
    const SweepHandler onSweep_;

    // Held for every exchange, so withModule() never meets a module being given back.
    std::mutex moduleMutex_;
    std::unique_ptr<Module> module_;
    EApiCommon::IatAI* handedOut_ = nullptr; // the watching thread's alone once it runs

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    WatchStatus status_;
    bool stop_ = false;
    bool rangesWanted_ = false;

    std::thread thread_;
};

} // namespace tessaro::client
