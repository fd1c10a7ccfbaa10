// What the tests of tessaro serve share: the program started on a free loopback port of its
// own and read over HTTP, simulated modules plugged in and out on COM<n>, polling with a
// deadline, and samples read out of the metrics.
#pragma once

#include "module_simulator.h"
#include "tessaro_run.h"
#include "test_env.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::test {

// A TQM-5502AI on ranges 0A and 0B with +03.125 and +12.500.
sim::ModuleConfig twoChannels();

// Polls until the check holds or the time is up.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout);

// One sample of the exposition, by its name and a piece of its labels (any sample of the
// name when labels is empty).
std::optional<double> metric(const std::string& text, const std::string& name, const std::string& labels = "");

// tessaro serve on 127.0.0.1 and a port the system picks, found in the address it prints.
class Service {
public:
    explicit Service(const std::string& portDir, std::vector<std::string> extra = {});

    std::unique_ptr<httplib::Client> client() const;
    // The body of a 200 answer, else "".
    std::string get(const std::string& path) const;
    nlohmann::json getJson(const std::string& path) const { return nlohmann::json::parse(get(path)); }
    std::string metrics() const { return get("/metrics"); }

    void signal(int number) { run_->signal(number); }
    // Stops it as systemd would and returns what it wrote.
    TessaroResult stop();

    int port = 0;

private:
    std::unique_ptr<RunningTessaro> run_;
};

// Simulated modules on COM<n> behind a VCP alias, so the service's scan finds them.
class PluggedModules {
public:
    explicit PluggedModules(const IsolatedDir& dir) : dir_(dir) {}
    // An earlier module on the port goes first, as an adapter swapped.
    sim::ModuleSimulator& plug(int number, sim::ModuleConfig config);
    // The module goes away with its terminal, as an adapter pulled out.
    void unplug(int number) { modules_[number].reset(); }
    sim::ModuleSimulator& at(int number) { return *modules_.at(number); }

private:
    const IsolatedDir& dir_;
    std::map<int, std::unique_ptr<sim::ModuleSimulator>> modules_;
};

} // namespace tessaro::test
