// The tessaro program's tests share these: simulated modules on COM ports of a port directory
// of the test's own, records compared by the cells that matter, and watch's output read back
// as records.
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

// watch's output as records of port, channel, value, unit and error, whatever the format: a
// sample gives one record per channel (error empty), a port going down one record (channel,
// value and unit empty). A unit the catalogue does not know is empty (null in JSON).
inline Records watchRecords(const std::string& format, const std::string& out) {
    if (format == "csv")
        return project(csvRecords(out), {"port", "channel", "value", "unit", "error"});
    Records records;
    for (const std::string& line : lines(out)) {
        if (format == "json") {
            const nlohmann::json sample = nlohmann::json::parse(line);
            const std::string port = sample["port"];
            if (sample.contains("error")) {
                EXPECT_TRUE(sample["values"].empty()) << line;
                records.push_back({{"port", port}, {"channel", ""}, {"value", ""}, {"unit", ""}, {"error", sample["error"]}});
            }
            for (const nlohmann::json& reading : sample["values"])
                records.push_back({{"port", port},
                                   {"channel", reading["channel"].dump()},
                                   {"value", reading["text"]},
                                   {"unit", reading["unit"].is_null() ? "" : reading["unit"].get<std::string>()},
                                   {"error", ""}});
            continue;
        }
        // time  port  error: reason  |  time  port  0=value unit  1=value
        const size_t portStart = line.find("  ") + 2;
        const size_t portEnd = line.find("  ", portStart);
        const std::string port = line.substr(portStart, portEnd - portStart);
        std::string rest = line.substr(portEnd + 2);
        if (rest.rfind("error: ", 0) == 0) {
            records.push_back({{"port", port}, {"channel", ""}, {"value", ""}, {"unit", ""}, {"error", rest.substr(7)}});
            continue;
        }
        for (size_t start = 0; start < rest.size();) {
            size_t end = rest.find("  ", start);
            const std::string reading = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::string valueAndUnit = reading.substr(reading.find('=') + 1);
            const size_t space = valueAndUnit.find(' ');
            records.push_back({{"port", port},
                               {"channel", reading.substr(0, reading.find('='))},
                               {"value", valueAndUnit.substr(0, space)},
                               {"unit", space == std::string::npos ? "" : valueAndUnit.substr(space + 1)},
                               {"error", ""}});
            start = end == std::string::npos ? rest.size() : end + 2;
        }
    }
    return records;
}

} // namespace tessaro::test
