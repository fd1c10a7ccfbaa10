/*
 * Keeps per-port module state and the event stream behind two locks. Sweep threads call up, down,
 * sweep and exchange; each updates its PortState under the exclusive mutex_, builds the event JSON
 * while still holding it, then releases it before publish takes eventMutex_, so the two locks are
 * never held together. HTTP workers read the ports through read() under the shared lock and follow
 * events through eventsAfter, which waits on eventAdded_ for a newer sequence number or a stop.
 */
#include "station.h"

#include "exposition.h"
#include "port_list.h"

#include <algorithm>

namespace tessaro::serve {

namespace {
// Enough for a page that missed a few seconds; a slower reader skips ahead.
constexpr size_t keptEvents = 1024;
} // namespace

// The capacity is fixed here, and every channel ring made later gets it.
Station::Station(double historySeconds, double periodSeconds)
    : capacity_(serve::ringCapacity(historySeconds, periodSeconds)) {}

// Creates a port's state on its first mention, stamping sinceMs, and rebuilds ordered_. The
// unique_ptr keeps each PortState at a fixed address, so the pointers in ordered_ stay valid when
// the map grows.
PortState& Station::state(const std::string& port) {
    auto& slot = ports_[port];
    if (!slot) {
        slot = std::make_unique<PortState>();
        slot->port = port;
        slot->sinceMs = nowMs();
        reorder();
    }
    return *slot;
}

// ordered_ is sorted by portNameLess rather than by the map's string order, and is rebuilt only
// when a port is added.
void Station::reorder() {
    ordered_.clear();
    for (const auto& [name, port] : ports_)
        ordered_.push_back(port.get());
    std::sort(ordered_.begin(), ordered_.end(),
              [](const PortState* a, const PortState* b) { return portNameLess(a->port, b->port); });
}

void Station::addPort(const std::string& port) {
    std::unique_lock lock(mutex_);
    state(port);
}

bool Station::hasPort(const std::string& port) const {
    std::shared_lock lock(mutex_);
    return ports_.count(port) > 0;
}

void Station::up(const std::string& port, const Identity& identity, const std::vector<client::Range>& ranges) {
    std::string data;
    {
        std::unique_lock lock(mutex_);
        PortState& s = state(port);
        // The module counts as the same when it was identified before with equal identity channels
        // and the same number of ranges; then its rings are kept and only the ranges are
        // refreshed.
        const bool sameModule = s.identified && s.identity.channels == identity.channels &&
                                s.channels.size() == ranges.size();
        if (!sameModule) {
            // Another module (or the first): its history starts afresh.
            s.channels.clear();
            for (const client::Range& range : ranges)
                s.channels.push_back({range, SampleRing(capacity_)});
            s.lastTexts.clear();
            s.lastSweepMs = 0;
        } else {
            for (size_t i = 0; i < ranges.size(); ++i)
                s.channels[i].range = ranges[i];
        }
        // sinceMs moves only on a change from down to up, so repeated up calls for a live port
        // keep its start time.
        if (!s.up)
            s.sinceMs = nowMs();
        s.identity = identity;
        s.identified = true;
        s.up = true;
        s.reason.clear();
        data = stateEventJson(s);
    }
    publish("state", std::move(data));
}

void Station::down(const std::string& port, const std::string& reason) {
    std::string data;
    {
        std::unique_lock lock(mutex_);
        PortState& s = state(port);
        // identified, channels and lastTexts are left in place, so history and the last sweep stay
        // readable while the port is down.
        s.up = false;
        s.sinceMs = nowMs();
        s.reason = reason;
        data = stateEventJson(s);
    }
    publish("state", std::move(data));
}

void Station::sweep(const std::string& port, int64_t timeMs, const std::vector<std::string>& texts) {
    std::string data;
    {
        std::unique_lock lock(mutex_);
        PortState& s = state(port);
        s.lastSweepMs = timeMs;
        s.lastTexts = texts;
        // Texts beyond the known channels are kept in lastTexts but enter no ring; a channel
        // without a text gets no sample in this sweep.
        for (size_t i = 0; i < texts.size() && i < s.channels.size(); ++i)
            s.channels[i].ring.push(makeSample(timeMs, texts[i]));
        data = sweepEventJson(s);
    }
    publish("sweep", std::move(data));
}

void Station::exchange(const std::string& port, bool ok) {
    std::unique_lock lock(mutex_);
    PortState& s = state(port);
    ++s.exchanges;
    if (!ok)
        ++s.errors;
}

void Station::publish(std::string name, std::string data) {
    {
        std::lock_guard lock(eventMutex_);
        // Sequence numbers start at 1 and have no gaps; beyond keptEvents the oldest event is
        // dropped, so a reader that fell behind gets only those still kept.
        events_.push_back({++sequence_, std::move(name), std::move(data)});
        if (events_.size() > keptEvents)
            events_.pop_front();
    }
    // Notifying after the lock is released means woken readers do not block on it at once.
    eventAdded_.notify_all();
}

std::vector<Event> Station::eventsAfter(uint64_t after, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(eventMutex_);
    // The predicate guards against spurious wake-ups; on a time-out with no newer event, found
    // stays empty.
    eventAdded_.wait_for(lock, timeout, [&] { return stopping_ || sequence_ > after; });
    std::vector<Event> found;
    if (stopping_)
        return found;
    for (const Event& event : events_)
        if (event.sequence > after)
            found.push_back(event);
    return found;
}

uint64_t Station::lastEvent() const {
    std::lock_guard lock(eventMutex_);
    return sequence_;
}

void Station::stop() {
    {
        std::lock_guard lock(eventMutex_);
        stopping_ = true;
    }
    eventAdded_.notify_all();
}

bool Station::stopping() const {
    std::lock_guard lock(eventMutex_);
    return stopping_;
}

} // namespace tessaro::serve
