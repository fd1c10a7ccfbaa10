// The tessaro program's tests share these: simulated modules on COM ports of a port directory
// of the test's own, and records compared by the cells that matter.
#pragma once

#include "module_simulator.h"
#include "tessaro_run.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaro::test {

using Records = std::vector<Record>;

inline sim::ModuleConfig module(const std::string& name, std::vector<std::string> codes, std::vector<std::string> values,
                              const std::string& firmware = "1.00") {
    sim::ModuleConfig config;
    config.name = name;
    config.firmware = firmware;
    config.rangeCodes = std::move(codes);
    config.values = std::move(values);
    return config;
}

inline sim::ModuleConfig twoChannels() { return module("TQM-5502AI", {"0A", "0B"}, {"+03.125", "-12.500"}); }

inline sim::ModuleConfig eightChannels() {
    return module("TQM-5508AI", std::vector<std::string>(8, "0A"),
                  {"+00.000", "+01.000", "+02.000", "+03.000", "+04.000", "+05.000", "+06.000", "+07.500"});
}

class CliTest : public ::testing::Test {
public:
    CliTest() { writeRangeFile(exampleCatalogue()); }

    // A module on COM<n> behind a VCP alias, so that the port scan tries it.
    sim::ModuleSimulator& addVcpModule(int number, sim::ModuleConfig config = twoChannels()) {
        const std::string n = std::to_string(number);
        return addModule("COM" + n, std::move(config), "ttyVCP" + n);
    }
    sim::ModuleSimulator& addModule(const std::string& port, sim::ModuleConfig config, const std::string& alias = "") {
        modules_.push_back(std::make_unique<sim::ModuleSimulator>(std::move(config), dir_.portDir(), port, alias));
        return *modules_.back();
    }
    const IsolatedDir& dir() const { return dir_; }

private:
    IsolatedDir dir_;
    std::vector<std::unique_ptr<sim::ModuleSimulator>> modules_;
};

// Only the named cells of each record, for comparing outputs that carry more.
inline Records project(const Records& records, const std::vector<std::string>& keys) {
    Records result;
    for (const Record& record : records) {
        Record kept;
        for (const std::string& key : keys)
            kept[key] = record.count(key) ? record.at(key) : "<missing>";
        result.push_back(kept);
    }
    return result;
}

} // namespace tessaro::test
