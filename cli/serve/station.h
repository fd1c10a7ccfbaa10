// What the service knows about its modules: per port its identity, state, counters, the last
// sweep and a history ring per channel; and the stream of events (sweeps, state changes) that
// the live page follows. Written by the sweep threads, read by the HTTP workers; readers never
// touch a serial line.
#pragma once

#include "history.h"
#include "port_watch.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tessaro::serve {

struct ChannelState {
    client::Range range;
    SampleRing ring;
};

struct PortState {
    std::string port;
    bool up = false;
    bool identified = false;  // identity and channels are known (it was up once)
    int64_t sinceMs = 0;      // when the present state began
    std::string reason;       // why it is down
    Identity identity;
    std::vector<ChannelState> channels;
    uint64_t exchanges = 0;
    uint64_t errors = 0;
    int64_t lastSweepMs = 0;  // 0: none yet
    std::vector<std::string> lastTexts;
};

struct Event {
    uint64_t sequence = 0;
    std::string name; // sweep, state
    std::string data; // one line of JSON
};

class Station {
public:
    explicit Station(double historySeconds, double periodSeconds);

    // Registers a port (idempotent) so it is listed before it first answers.
    void addPort(const std::string& port);
    bool hasPort(const std::string& port) const;

    void up(const std::string& port, const Identity& identity, const std::vector<client::Range>& ranges);
    void down(const std::string& port, const std::string& reason);
    void sweep(const std::string& port, int64_t timeMs, const std::vector<std::string>& texts);
    void exchange(const std::string& port, bool ok);

    // Calls read(ports) with every port's state, in port order, under a shared lock.
    template <typename Reader> auto read(Reader&& reader) const {
        std::shared_lock lock(mutex_);
        return reader(ordered_);
    }

    // Events after `after`, waiting up to `timeout` for one; empty on time-out or stop.
    std::vector<Event> eventsAfter(uint64_t after, std::chrono::milliseconds timeout) const;
    uint64_t lastEvent() const;
    void stop();
    bool stopping() const;

    size_t ringCapacity() const { return capacity_; }

private:
    PortState& state(const std::string& port); // under the exclusive lock
    void publish(std::string name, std::string data);
    void reorder();

    const size_t capacity_;
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<PortState>> ports_;
    std::vector<const PortState*> ordered_;

    mutable std::mutex eventMutex_;
    mutable std::condition_variable eventAdded_;
    std::deque<Event> events_;
    uint64_t sequence_ = 0;
    bool stopping_ = false;
};

} // namespace tessaro::serve
