#include "port_watch.h"

#include "history.h"

#include <future>
#include <stdexcept>

namespace tessaro::serve {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds retryPeriod{1};

} // namespace

PortWatch::PortWatch(const client::Exports& library, std::string port, std::chrono::milliseconds interval,
                     PortEvents events, EApiCommon::IatAI* handedOut)
    : library_(library), port_(std::move(port)), interval_(interval), events_(std::move(events)),
      handedOut_(handedOut) {
    thread_ = std::thread([this] { run(); });
}

PortWatch::~PortWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Requests that never ran still have callers waiting on them: they learn it from the
    // broken promise.
    requests_.clear();
}

template <typename Result> Result PortWatch::counted(const std::function<Result()>& exchange) {
    try {
        Result result = exchange();
        events_.exchange(true);
        return result;
    } catch (const client::ModuleError&) {
        events_.exchange(false);
        throw;
    }
}

bool PortWatch::connect() {
    try {
        if (handedOut_) {
            EApiCommon::IatAI* device = handedOut_;
            handedOut_ = nullptr;
            module_ = std::make_unique<client::Module>(library_, device);
        } else {
            module_ = std::make_unique<client::Module>(library_, port_);
        }
        // The open itself asked the module for its name and firmware: a module that was here
        // before is up again now, and what it says about itself follows.
        if (!identity_.name.empty()) {
            up_ = true;
            events_.up(identity_, ranges_);
        }
        Identity identity;
        identity.name = counted<std::string>([&] { return module_->name(); });
        identity.firmware = counted<std::string>([&] { return module_->firmware(); });
        identity.channels = module_->channelCount();
        std::vector<client::Range> ranges;
        for (int channel = 0; channel < identity.channels; ++channel)
            ranges.push_back(counted<client::Range>([&] { return module_->range(channel); }));
        identity_ = identity;
        ranges_ = ranges;
        up_ = true;
        events_.up(identity, ranges);
        return true;
    } catch (const client::ModuleError& failure) {
        markDown(failure.what());
        return false;
    }
}

void PortWatch::markDown(const std::string& reason) {
    module_.reset(); // the device goes back at once, so the port is free for whoever comes
    if (up_ == false)
        return;
    up_ = false;
    events_.down(reason);
}

void PortWatch::runRequests() {
    std::unique_lock lock(mutex_);
    while (!requests_.empty() && !stopping_) {
        auto request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        request();
        lock.lock();
    }
}

bool PortWatch::waitUntil(Clock::time_point when) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return false;
        if (!requests_.empty()) {
            lock.unlock();
            runRequests();
            lock.lock();
            continue;
        }
        if (wake_.wait_until(lock, when) == std::cv_status::timeout)
            return !stopping_;
    }
}

void PortWatch::run() {
    auto next = Clock::now();
    while (waitUntil(next)) {
        if (!module_ && !connect()) {
            next = Clock::now() + retryPeriod;
            continue;
        }
        // The interval counts from one sweep's start to the next's; a slower module sets the
        // pace itself.
        next = Clock::now() + interval_;
        try {
            const std::vector<std::string> texts =
                counted<std::vector<std::string>>([&] { return module_->valueTexts(); });
            events_.sweep(nowMs(), texts);
        } catch (const client::ModuleError& failure) {
            markDown(failure.what());
            next = Clock::now() + retryPeriod;
        }
    }
    module_.reset();
}

client::Range PortWatch::setRange(int channel, const RangeRequest& request, std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<client::Range>>();
    std::future<client::Range> result = promise->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            throw std::runtime_error("the service is stopping");
        requests_.push_back([this, promise, channel, request] {
            try {
                if (!module_)
                    throw client::ModuleError(EAPI_STATUS_ERROR, "the module is down");
                module_->checkChannel(channel);
                counted<int>([&] {
                    module_->setRange(channel, request);
                    return 0;
                });
                // Every channel's range again: the module is the authority on what it now has.
                std::vector<client::Range> ranges;
                for (int c = 0; c < identity_.channels; ++c)
                    ranges.push_back(counted<client::Range>([&] { return module_->range(c); }));
                ranges_ = ranges;
                events_.up(identity_, ranges);
                promise->set_value(ranges.at(static_cast<size_t>(channel)));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    wake_.notify_all();
    if (result.wait_for(timeout) != std::future_status::ready)
        throw std::runtime_error("the module did not get to the request in time");
    return result.get();
}

} // namespace tessaro::serve
