#include "watched_module.h"

#include "os/port_probe.h"

#include <algorithm>
#include <utility>

namespace tessaro::client {

const char* linkStateName(LinkState state) {
    switch (state) {
    case LinkState::connecting: return "connecting";
    case LinkState::up: return "up";
    case LinkState::down: return "down";
    }
    return "down";
}

WatchedModule::WatchedModule(const Exports& library, std::string port, WatchOptions options, ChangeHandler onChange,
                             SweepHandler onSweep)
    : library_(library), port_(std::move(port)), options_(std::move(options)), onChange_(std::move(onChange)),
      onSweep_(std::move(onSweep)) {
    status_.port = port_;
    status_.since = std::chrono::system_clock::now();
}

WatchedModule::~WatchedModule() {
    stop();
    join();
    if (handedOut_)
        Module givenBack(library_, std::exchange(handedOut_, nullptr));
}

void WatchedModule::adopt(EApiCommon::IatAI* device) {
    if (handedOut_)
        Module givenBack(library_, handedOut_);
    handedOut_ = device;
}

template <typename Exchange> auto WatchedModule::counted(Exchange&& exchange) {
    try {
        auto result = exchange();
        if (options_.exchanged)
            options_.exchanged(true);
        return result;
    } catch (...) {
        if (options_.exchanged)
            options_.exchanged(false);
        throw;
    }
}

void WatchedModule::start() { thread_ = std::thread([this] { run(); }); }

void WatchedModule::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void WatchedModule::join() {
    if (thread_.joinable())
        thread_.join();
}

bool WatchedModule::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

WatchStatus WatchedModule::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void WatchedModule::refreshRanges() {
    std::lock_guard lock(mutex_);
    rangesWanted_ = options_.readRanges;
}

bool WatchedModule::withModule(const std::function<void(Module&)>& work) {
    std::lock_guard moduleLock(moduleMutex_);
    {
        // A port told down gives its module back a moment later: down is down at once.
        std::lock_guard lock(mutex_);
        if (!module_ || status_.state != LinkState::up)
            return false;
    }
    refreshRanges(); // whatever work did, it may have been a range setting
    work(*module_);
    return true;
}

bool WatchedModule::pause(std::chrono::milliseconds duration) {
    if (options_.wait)
        return !stopRequested() && options_.wait(duration) && !stopRequested();
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return stop_; });
}

bool WatchedModule::pauseUntil(SteadyClock::time_point at) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - SteadyClock::now());
    return pause(std::max(left, std::chrono::milliseconds(0)));
}

// Until the time of the next attempt; for a port that is gone, until it is back (trying it
// meanwhile would only fail, and the library says so on standard output every time).
bool WatchedModule::waitForAttempt(SteadyClock::time_point at, bool portWasGone) {
    for (;;) {
        if (portWasGone) {
            if (os::portPresent(port_))
                return pause(std::chrono::milliseconds(0));
            if (!pause(options_.presenceCheck))
                return false;
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - SteadyClock::now());
        if (left.count() <= 0)
            return pause(std::chrono::milliseconds(0)); // a caller's own stop counts too
        if (!pause(left))
            return false;
    }
}

void WatchedModule::run() {
    bool up = false;
    bool portGone = false;
    auto nextAttempt = SteadyClock::now();
    auto nextSweep = nextAttempt;
    while (!stopRequested()) {
        if (!up) {
            if (!waitForAttempt(nextAttempt, portGone))
                break;
            nextAttempt = SteadyClock::now() + options_.retry;
            up = acquire(portGone);
            nextSweep = SteadyClock::now();
            continue;
        }
        if (!pauseUntil(nextSweep))
            break;
        // The interval counts from the sweep's start, whatever came before it (a range reading).
        auto sweepStart = SteadyClock::now();
        up = sweep(sweepStart);
        nextSweep = sweepStart + options_.interval;
        if (!up) {
            // An adapter pulled out takes its port name with it: try the moment it is back.
            portGone = !os::portPresent(port_);
            nextAttempt = SteadyClock::now() + options_.retry;
        }
    }
    std::lock_guard moduleLock(moduleMutex_);
    module_.reset();
}

bool WatchedModule::acquire(bool& portGone) {
    {
        std::lock_guard lock(mutex_);
        ++status_.attempts;
    }
    std::unique_ptr<Module> module;
    std::string name;
    std::string firmware;
    int channels = 0;
    try {
        if (handedOut_)
            module = std::make_unique<Module>(library_, std::exchange(handedOut_, nullptr));
        else
            module = std::make_unique<Module>(library_, port_);
        channels = module->channelCount();
        if (options_.readIdentity) {
            name = counted([&] { return module->name(); });
            firmware = counted([&] { return module->firmware(); });
        }
    } catch (const std::exception& failure) {
        portGone = !os::portPresent(port_);
        module.reset(); // the device goes back before anyone hears of it
        bool firstFailure = false;
        {
            std::lock_guard lock(mutex_);
            ++status_.failedAttempts;
            firstFailure = status_.state != LinkState::down;
        }
        if (firstFailure)
            changeState(LinkState::down, failure.what());
        return false;
    }
    portGone = false;
    {
        std::lock_guard moduleLock(moduleMutex_);
        module_ = std::move(module);
    }
    {
        std::lock_guard lock(mutex_);
        status_.name = name;
        status_.firmware = firmware;
        status_.channels = channels;
        status_.ranges.clear();
        rangesWanted_ = options_.readRanges;
    }
    changeState(LinkState::up, "");
    return true;
}

bool WatchedModule::sweep(SteadyClock::time_point& started) {
    Sweep result;
    result.port = port_;
    bool sweeping = false;
    try {
        // The ranges under the same hold of the module as the values: work done with it in
        // between (a range set) cannot slip between the two.
        std::lock_guard moduleLock(moduleMutex_);
        // A stop during the ranges (eight take more than three seconds) ends it before the values.
        if (!readWantedRanges() || !pause(std::chrono::milliseconds(0)))
            return true; // the loop sees the stop
        sweeping = true;
        started = SteadyClock::now();
        result.values = counted([&] { return module_->valueTexts(); });
    } catch (const std::exception& failure) {
        if (sweeping) {
            std::lock_guard lock(mutex_);
            ++status_.sweeps;
            ++status_.failedSweeps;
        }
        goDown(failure.what());
        return false;
    }
    result.time = std::chrono::system_clock::now();
    {
        std::lock_guard lock(mutex_);
        ++status_.sweeps;
        if (options_.readRanges)
            result.ranges = status_.ranges;
        status_.last = result;
    }
    if (onSweep_)
        onSweep_(result);
    return true;
}

bool WatchedModule::readWantedRanges() {
    std::vector<Range> ranges;
    std::vector<int> channels;
    {
        std::lock_guard lock(mutex_);
        if (!rangesWanted_)
            return true;
        rangesWanted_ = false; // a request made while they are read asks for another reading
        for (int channel = 0; channel < status_.channels; ++channel)
            channels.push_back(channel);
    }
    if (!options_.rangeChannels.empty()) {
        std::vector<int> chosen;
        for (int channel : options_.rangeChannels)
            if (channel >= 0 && channel < static_cast<int>(channels.size()))
                chosen.push_back(channel);
        channels = std::move(chosen);
    }
    // A caller's own stop counts too: eight channels take more than three seconds.
    for (size_t i = 0; i < channels.size() && pause(std::chrono::milliseconds(0)); ++i)
        ranges.push_back(counted([&] { return module_->range(channels[i]); }));
    std::lock_guard lock(mutex_);
    if (ranges.size() != channels.size()) {
        rangesWanted_ = true; // cut short by a stop
        return false;
    }
    status_.ranges = std::move(ranges);
    return true;
}

// Down at once, then the device goes back (which takes the library a moment).
void WatchedModule::goDown(const std::string& reason) {
    changeState(LinkState::down, reason);
    std::lock_guard moduleLock(moduleMutex_);
    module_.reset();
}

void WatchedModule::changeState(LinkState state, const std::string& reason) {
    StateChange change;
    change.port = port_;
    change.state = state;
    change.reason = reason;
    change.time = std::chrono::system_clock::now();
    {
        std::lock_guard lock(mutex_);
        change.previous = status_.state;
        status_.state = state;
        status_.since = change.time;
        status_.reason = reason;
    }
    if (onChange_)
        onChange_(change);
}

} // namespace tessaro::client
