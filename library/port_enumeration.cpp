// EApiAIGetDevices: the devices of every module reachable on a VCP port, in port-name order.
#include "port_list.h"
#include "registry.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaro {

namespace {

// One EApiAIGetDevices call, with its ports tried in parallel but observed as if one after
// another: in port order and one at a time, each port is opened (where a failure prints its
// lines); its identity queries, the slow part, then run on a thread of their own while the
// next port opens. A port starts only when the ports before it cannot fill the caller's room
// any more, even if all still pending succeed, so a port the one-by-one scan would not reach
// is never acquired. The result is then read in port order as that scan would have built it.
class PortScan {
public:
    PortScan(const std::string (&names)[maxListedPorts], uint32_t capacity) : names_(names), capacity_(capacity) {
        while (portCount_ < maxListedPorts && !names_[portCount_].empty())
            ++portCount_;
    }

    // Returns when every port that was started is done.
    void run() {
        std::vector<std::thread> threads;
        threads.reserve(portCount_);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return mayStartNext() || running_ == 0; });
            if (!mayStartNext())
                break;
            const size_t port = started_++;
            ports_[port].state = State::Opening;
            ++running_;
            lock.unlock();
            try {
                threads.emplace_back([this, port] { acquire(port); });
            } catch (const std::system_error&) {
                acquire(port); // no thread to be had: this port the old way, on this one
            }
            lock.lock();
        }
        lock.unlock();
        for (std::thread& thread : threads)
            thread.join();
    }

    EApiStatus_t collect(EApiCommon::IatAI** devices, uint32_t* count) {
        uint32_t stored = 0;
        for (size_t port = 0; port < started_; ++port) {
            const Port& p = ports_[port];
            if (p.error) {
                // The one-by-one scan would have stopped here: what it would not have reached
                // is given back.
                for (size_t later = port + 1; later < started_; ++later)
                    if (ports_[later].state == State::Succeeded)
                        releaseDeviceByName(names_[later]);
                std::rethrow_exception(p.error);
            }
            if (p.state != State::Succeeded)
                continue;
            if (stored == capacity_) {
                releaseDeviceByName(names_[port]);
                return EAPI_STATUS_MORE_DATA;
            }
            devices[stored++] = p.device;
        }
        *count = stored;
        return EAPI_STATUS_SUCCESS;
    }

private:
    enum class State { Waiting, Opening, Identifying, Succeeded, Failed };
    struct Port {
        State state = State::Waiting;
        EApiCommon::IatAI* device = nullptr;
        std::exception_ptr error;
    };

    // Under mutex_.
    bool mayStartNext() const {
        if (started_ == portCount_ || (started_ > 0 && ports_[started_ - 1].state == State::Opening))
            return false;
        size_t mayFill = 0; // ports before the next one that succeeded or still may
        for (size_t port = 0; port < started_; ++port) {
            if (ports_[port].error)
                return false; // the one-by-one scan ends at an exception
            mayFill += ports_[port].state == State::Succeeded || ports_[port].state == State::Identifying;
        }
        return mayFill <= capacity_;
    }

    void acquire(size_t port) {
        EApiCommon::IatAI* device = nullptr;
        State outcome = State::Failed;
        std::exception_ptr error;
        try {
            if (acquireDevice(&device, names_[port], [this, port] { settle(port, State::Identifying); }) ==
                EAPI_STATUS_SUCCESS)
                outcome = State::Succeeded;
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        ports_[port].error = error;
        ports_[port].state = outcome;
        ports_[port].device = device;
        --running_;
        changed_.notify_all();
    }

    // A port that fails to open is never reported opened: it leaves Opening when its
    // acquisition returns, right after its lines.
    void settle(size_t port, State state) {
        std::lock_guard lock(mutex_);
        ports_[port].state = state;
        changed_.notify_all();
    }

    const std::string (&names_)[maxListedPorts];
    const uint32_t capacity_;
    size_t portCount_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    Port ports_[maxListedPorts];
    size_t started_ = 0;
    size_t running_ = 0;
};

} // namespace

} // namespace tessaro

extern "C" TESSARO_API EApiStatus_t EApiAIGetDevices(EApiCommon::IatAI** devices, uint32_t* count) {
    if (!devices || !count || *count == 0)
        return EAPI_STATUS_INVALID_PARAMETER;
    const uint32_t capacity = *count;
    for (uint32_t i = 0; i < capacity; ++i)
        if (devices[i])
            return EAPI_STATUS_INVALID_PARAMETER;

    std::string names[tessaro::maxListedPorts];
    if (EApiStatus_t status = tessaro::listSerialPorts(names); status != EAPI_STATUS_SUCCESS)
        return status;

    tessaro::PortScan scan(names, capacity);
    scan.run();
    return scan.collect(devices, count);
}
