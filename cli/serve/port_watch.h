// One port, kept watched on a thread of its own by the client layer's WatchedModule (opened,
// named, its ranges read, swept; down at once on a failed exchange, opened again every second),
// told to the service in its own terms: up with the identity and the ranges, down with a
// reason, every sweep, every exchange.
//
// This file is the service's only contact with the client layer's modules.
#pragma once

#include "module.h"
#include "watched_module.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessaro::serve {

// Name, firmware and channel count, as the module said them when it was last acquired.
using Identity = client::RecordedIdentity;

using client::RangeRequest;

struct PortEvents {
    // Opened and identified with its ranges read, or its ranges changed (a set, another module).
    std::function<void(const Identity&, const std::vector<client::Range>&)> up;
    std::function<void(const std::string& reason)> down;
    // A completed sweep: the time (Unix milliseconds) and every channel's text.
    std::function<void(int64_t timeMs, const std::vector<std::string>& texts)> sweep;
    // Every exchange with the module, and whether it worked.
    std::function<void(bool ok)> exchange;
};

class PortWatch {
public:
    // Starts watching. `handedOut` is a device EApiAIGetDevices gave for this port, or null.
    PortWatch(const client::Exports& library, std::string port, std::chrono::milliseconds interval, PortEvents events,
              EApiCommon::IatAI* handedOut = nullptr);
    ~PortWatch(); // stops after the exchange in progress and gives the device back
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    const std::string& port() const { return watched_.port(); }

    // Sets a channel's range between two sweeps and returns it as read back, once the service
    // has been told every channel's range again (or the module went down meanwhile). Throws
    // client::ModuleError: the module's or the catalogue's refusal, or the port being down.
    client::Range setRange(int channel, const RangeRequest& request);

private:
    void changed(const client::StateChange& change);
    void swept(const client::Sweep& sweep);
    template <typename Exchange> void counted(Exchange&& exchange);

    const PortEvents events_;
    // The watching thread's: what the service was last told.
    Identity identity_;
    std::vector<client::Range> ranges_;
    bool announced_ = false; // up told for the present acquisition
    std::mutex setMutex_;    // one setting at a time

    // How far the service has been told: the number of the last sweep it heard of, and of the
    // times it heard the port went down.
    std::mutex toldMutex_;
    std::condition_variable told_;
    uint64_t toldSweep_ = 0;
    uint64_t toldDowns_ = 0;
    client::WatchedModule watched_; // last: its thread ends before the rest goes
};

} // namespace tessaro::serve
