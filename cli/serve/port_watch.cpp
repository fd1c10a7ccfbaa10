/*
 * Turns the client layer's WatchedModule callbacks into PortEvents. changed and swept run on the
 * watching thread and decide when the service hears up, down and sweep. setRange runs on a
 * caller's thread between sweeps; it reports each exchange through counted, then waits on told_
 * until a later sweep or a down has been told, up to 10 s.
 */
#include "port_watch.h"

namespace tessaro::serve {

namespace {

// Compares position by position, so the same ranges in another order count as changed.
bool sameRanges(const std::vector<client::Range>& a, const std::vector<client::Range>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].channel != b[i].channel || a[i].code != b[i].code || a[i].minimum != b[i].minimum ||
            a[i].maximum != b[i].maximum || a[i].unit != b[i].unit || a[i].lookup != b[i].lookup)
            return false;
    return true;
}

int64_t toMs(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Identity and ranges are read on every acquisition, and events.exchange reports the watch's own
// exchanges.
client::WatchOptions watchOptions(std::chrono::milliseconds interval, const PortEvents& events) {
    client::WatchOptions options;
    options.interval = interval;
    options.readIdentity = true;
    options.readRanges = true;
    options.exchanged = events.exchange;
    return options;
}

} // namespace

// events_ is declared before watched_, so it is already set when the options and callbacks are
// built from it. A handed-out device is adopted before the thread starts.
PortWatch::PortWatch(const client::Exports& library, std::string port, std::chrono::milliseconds interval,
                     PortEvents events, EApiCommon::IatAI* handedOut)
    : events_(std::move(events)),
      watched_(library, std::move(port), watchOptions(interval, events_),
               [this](const client::StateChange& change) { changed(change); },
               [this](const client::Sweep& sweep) { swept(sweep); }) {
    if (handedOut)
        watched_.adopt(handedOut);
    watched_.start();
}

PortWatch::~PortWatch() {
    watched_.stop();
    watched_.join();
}

void PortWatch::changed(const client::StateChange& change) {
    // A down clears announced_, so the next acquisition is told up again, and counts the down so
    // that a waiting setRange ends.
    if (change.state == client::LinkState::down) {
        announced_ = false;
        events_.down(change.reason);
        {
            std::lock_guard lock(toldMutex_);
            ++toldDowns_;
        }
        told_.notify_all();
        return;
    }
    const client::WatchStatus status = watched_.status();
    Identity identity{status.name, status.firmware, status.channels};
    // The same module back: up at once with what it had; its ranges follow with the first
    // sweep. Another one (or the first) is up once its ranges are known.
    const bool sameModule = identity.name == identity_.name && identity.firmware == identity_.firmware &&
                            identity.channels == identity_.channels &&
                            ranges_.size() == static_cast<size_t>(identity.channels);
    identity_ = identity;
    // A different module, or the first one, stays unannounced until swept sees its ranges.
    if (sameModule) {
        announced_ = true;
        events_.up(identity_, ranges_);
    }
}

void PortWatch::swept(const client::Sweep& sweep) {
    // Up is told again when it has not been told for this acquisition or when any range differs,
    // for example after a set.
    if (!announced_ || !sameRanges(sweep.ranges, ranges_)) {
        ranges_ = sweep.ranges;
        announced_ = true;
        events_.up(identity_, ranges_);
    }
    events_.sweep(toMs(sweep.time), sweep.values);
    // Only this thread counts sweeps: the count now is this sweep's.
    const uint64_t number = watched_.status().sweeps;
    {
        std::lock_guard lock(toldMutex_);
        toldSweep_ = number;
    }
    told_.notify_all();
}

// Each exchange reports success, or failure on a ModuleError, before the error is passed on; other
// exceptions pass without a report.
template <typename Exchange> void PortWatch::counted(Exchange&& exchange) {
    try {
        exchange();
        events_.exchange(true);
    } catch (const client::ModuleError&) {
        events_.exchange(false);
        throw;
    }
}

client::Range PortWatch::setRange(int channel, const RangeRequest& request) {
    std::lock_guard lock(setMutex_);
    client::Range range;
    uint64_t sweepsBefore = 0;
    uint64_t downsBefore = 0;
    // withModule returns false when the port is down. The counts are taken inside it, so no sweep
    // falls between them and the set.
    const bool up = watched_.withModule([&](client::Module& module) {
        // No sweep runs meanwhile: the next one is read with every range read again.
        sweepsBefore = watched_.status().sweeps;
        {
            std::lock_guard toldLock(toldMutex_);
            downsBefore = toldDowns_;
        }
        module.checkChannel(channel);
        counted([&] { module.setRange(channel, request); });
        counted([&] { range = module.range(channel); });
    });
    if (!up)
        throw client::ModuleError(EAPI_STATUS_ERROR, "the module is down");
    // A caller that asks the service right after the answer sees the new range.
    std::unique_lock toldLock(toldMutex_);
    // Waits for a sweep numbered past the one before the set, whose reread ranges have gone out
    // through up, or for a down. After 10 s the range read back is returned anyway.
    told_.wait_for(toldLock, std::chrono::seconds(10),
                   [&] { return toldSweep_ > sweepsBefore || toldDowns_ != downsBefore; });
    return range;
}

} // namespace tessaro::serve
