// One port, kept watched on a thread of its own: the module is opened, its identity and ranges
// read, then swept (one all-channels exchange per sweep). A sweep that fails marks the port
// down at once and gives its device back; it is opened again every second until it answers.
// Each change of state is reported once, never once per failed attempt.
//
// This file is the service's only contact with the client layer's modules.
#pragma once

#include "module.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::serve {

struct Identity {
    std::string name;
    std::string firmware;
    int channels = 0;
};

using client::RangeRequest;

struct PortEvents {
    // Opened and identified, or its ranges read again after a set.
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

    const std::string& port() const { return port_; }

    // Sets a channel's range between two sweeps and returns it as read back. Throws
    // client::ModuleError (the module's or the catalogue's refusal, or the port being down)
    // and std::runtime_error when the sweep thread does not get to it in time.
    client::Range setRange(int channel, const RangeRequest& request, std::chrono::milliseconds timeout);

private:
    void run();
    bool connect();
    void markDown(const std::string& reason);
    // Waits until the time or a stop; runs queued requests meanwhile. False on stop.
    bool waitUntil(std::chrono::steady_clock::time_point when);
    void runRequests();
    template <typename Result> Result counted(const std::function<Result()>& exchange);

    const client::Exports& library_;
    const std::string port_;
    const std::chrono::milliseconds interval_;
    const PortEvents events_;
    EApiCommon::IatAI* handedOut_;
    std::unique_ptr<client::Module> module_; // the sweep thread's alone
    std::optional<bool> up_;                 // none before the first attempt
    Identity identity_;                      // as last read; empty before the first open
    std::vector<client::Range> ranges_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<std::function<void()>> requests_;
    std::thread thread_;
};

} // namespace tessaro::serve
