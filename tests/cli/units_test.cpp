// Values with their units: watch and read --ranges in every format, the units read again when a
// module comes back, the wide CSV layout, the data written to a file, watch --duration and its
// summary line, and a catalogue that cannot be read said once.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace tessaro::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// 0A: 0..10 V; 0B: 4..20 mA; 0C needs firmware 1.10; 7F is in no catalogue.
sim::ModuleConfig voltsAndMilliamperes() { return module("TQM-5502AI", {"0A", "0B"}, {"+03.125", "-12.500"}); }
sim::ModuleConfig voltsAndUnknown() { return module("TQM-5502AI", {"0A", "7F"}, {"+01.000", "+02.000"}); }

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string lastLine(const std::string& text) {
    const auto all = lines(text);
    return all.empty() ? std::string() : all.back();
}

// The line watch ends with: its counts, then the time it took.
::testing::AssertionResult isSummary(const std::string& line, const std::string& counts) {
    if (std::regex_match(line, std::regex("tessaro: " + counts + R"(, \d+\.\d s)")))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the summary \"" << counts << ", ... s\": " << line;
}

bool waitForFileLines(const std::string& path, size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (lines(readFile(path)).size() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class UnitsFormatTest : public CliTest, public ::testing::WithParamInterface<std::string> {
protected:
    const std::string& format() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Formats, UnitsFormatTest, ::testing::Values("text", "csv", "json"));

// The first sample already has its units; a code the catalogue lacks gives none (JSON null),
// with one note on standard error however many samples there are.
TEST_P(UnitsFormatTest, WatchGivesEverySampleItsChannelsUnit) {
    addVcpModule(1, voltsAndMilliamperes());
    addVcpModule(2, voltsAndUnknown());
    const TessaroResult run = runTessaro({"watch", "COM1", "COM2", "-i", "0", "-n", "2", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Records expected;
    for (int sample = 0; sample < 2; ++sample) {
        expected.push_back({{"port", "COM1"}, {"channel", "0"}, {"value", "+03.125"}, {"unit", "V"}});
        expected.push_back({{"port", "COM1"}, {"channel", "1"}, {"value", "-12.500"}, {"unit", "mA"}});
        expected.push_back({{"port", "COM2"}, {"channel", "0"}, {"value", "+01.000"}, {"unit", "V"}});
        expected.push_back({{"port", "COM2"}, {"channel", "1"}, {"value", "+02.000"}, {"unit", ""}});
    }
    Records records = project(watchRecords(format(), run.out), {"port", "channel", "value", "unit"});
    // The ports interleave as they come; each port's own order is kept by a stable sort.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.at("port") < b.at("port"); });
    std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.at("port") < b.at("port"); });
    EXPECT_EQ(records, expected) << run.out;
    if (format() == "json") {
        for (const std::string& line : lines(run.out)) {
            const json sample = json::parse(line); // kept: a loop over a temporary's member dangles
            for (const json& reading : sample["values"]) {
                const bool known = !reading["unit"].is_null();
                EXPECT_EQ(reading["minimum"], known ? json(reading["unit"] == "V" ? 0 : 4) : json(nullptr)) << line;
                EXPECT_EQ(reading["maximum"], known ? json(reading["unit"] == "V" ? 10 : 20) : json(nullptr)) << line;
            }
        }
    }
    EXPECT_EQ(countOf(run.err, "COM2: channel 1: range code 7F is not in the catalogue for TQM-5502AI firmware 1.00\n"),
              1u)
        << run.err;
    EXPECT_TRUE(isSummary(lastLine(run.err), "4 samples, 0 errors")) << run.err;
}

TEST_P(UnitsFormatTest, ReadWithRangesAddsUnitMinimumAndMaximum) {
    auto& one = addVcpModule(1, voltsAndMilliamperes());
    addVcpModule(2, voltsAndUnknown());
    const TessaroResult run = runTessaro({"read", "COM1", "COM2", "--ranges", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Records records;
    if (format() == "json") {
        const json parsed = json::parse(run.out);
        records = jsonRecords(parsed["values"]);
        for (Record& record : records)
            record["value"] = record["text"];
    } else if (format() == "csv") {
        records = csvRecords(run.out);
    } else {
        records = textRecords(run.out);
        for (Record& record : records) // a table shows an unknown range as -
            for (auto& [key, cell] : record)
                cell = cell == "-" ? "" : cell;
    }
    EXPECT_EQ(project(records, {"port", "channel", "value", "unit", "minimum", "maximum"}),
              (Records{{{"port", "COM1"}, {"channel", "0"}, {"value", "+03.125"}, {"unit", "V"}, {"minimum", "0"}, {"maximum", "10"}},
                       {{"port", "COM1"}, {"channel", "1"}, {"value", "-12.500"}, {"unit", "mA"}, {"minimum", "4"}, {"maximum", "20"}},
                       {{"port", "COM2"}, {"channel", "0"}, {"value", "+01.000"}, {"unit", "V"}, {"minimum", "0"}, {"maximum", "10"}},
                       {{"port", "COM2"}, {"channel", "1"}, {"value", "+02.000"}, {"unit", ""}, {"minimum", ""}, {"maximum", ""}}}))
        << run.out;
    EXPECT_NE(run.err.find("COM2: channel 1: range code 7F is not in the catalogue"), std::string::npos) << run.err;
    // One range query per channel, after the values, and nothing else.
    EXPECT_EQ(one.received(), (std::vector<std::string>{"$01M\r", "$01F\r", "#01\r", "$018C0\r", "$018C1\r"}));
}

// Seconds since midnight of a timestamp such as 2026-12-12T14:08:44.123Z.
double secondsOfDay(const std::string& time) {
    return std::stoi(time.substr(11, 2)) * 3600 + std::stoi(time.substr(14, 2)) * 60 + std::stod(time.substr(17, 6));
}

// The ranges read before the first sample do not eat into the interval that follows it.
TEST_F(CliTest, TheIntervalAfterTheFirstSampleIsWhole) {
    addVcpModule(1, voltsAndMilliamperes());
    const TessaroResult run = runTessaro({"watch", "COM1", "-c", "0", "-i", "1.5", "-n", "2", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Records samples = csvRecords(run.out);
    ASSERT_EQ(samples.size(), 2u) << run.out;
    const double gap = secondsOfDay(samples[1].at("time")) - secondsOfDay(samples[0].at("time"));
    EXPECT_GE(gap, 1.45) << run.out;
}

// A range costs one exchange per channel: read without --ranges asks for none, and with -c
// only the channels asked for.
TEST_F(CliTest, ReadAsksForTheRangesOfTheChannelsShownOnlyWithRanges) {
    auto& simulator = addVcpModule(1, voltsAndMilliamperes());
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> commands;
        std::string out;
    } const cases[] = {
        {{"read", "COM1", "--format", "csv"}, {"$01M\r", "$01F\r", "#01\r"},
         "port,channel,value\nCOM1,0,+03.125\nCOM1,1,-12.500\n"},
        {{"read", "COM1", "-c", "1", "--ranges", "--format", "csv"}, {"$01M\r", "$01F\r", "#011\r", "$018C1\r"},
         "port,channel,value,unit,minimum,maximum\nCOM1,1,-12.500,mA,4,20\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        simulator.clearReceived();
        const TessaroResult run = runTessaro(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(simulator.received(), c.commands);
    }
}

// Another module (or the same one set otherwise) comes back: its ranges are read again before
// its first sample.
TEST_P(UnitsFormatTest, WatchReadsTheUnitsAgainWhenTheModuleComesBack) {
    auto& simulator = addVcpModule(1, voltsAndMilliamperes());
    RunningTessaro watch({"watch", "COM1", "-c", "1", "-i", "0", "--format", format()});
    auto unitsSeen = [&](const std::string& unit) {
        const Records records = watchRecords(format(), watch.out());
        return std::count_if(records.begin(), records.end(), [&](const Record& r) { return r.at("unit") == unit; });
    };
    ASSERT_TRUE(watch.waitUntil([&] { return unitsSeen("mA") >= 2; }, 20s)) << watch.err();
    simulator.unplug();
    ASSERT_TRUE(watch.waitUntil([&] { return watch.err().find("COM1: ") != std::string::npos; }, 5s)) << watch.err();
    simulator.setRangeCode(1, "0A");
    simulator.replug();
    ASSERT_TRUE(watch.waitUntil([&] { return unitsSeen("V") >= 2; }, 20s)) << watch.out() << watch.err();
    watch.signal(SIGINT);
    const TessaroResult run = watch.finish();
    EXPECT_EQ(run.exitCode, 1) << run.err; // it failed on the way
    // mA until the error record, V from the first sample after it, nothing without a unit.
    const Records records = watchRecords(format(), run.out);
    bool down = false;
    for (const Record& record : records) {
        if (!record.at("error").empty()) {
            down = true;
            continue;
        }
        EXPECT_EQ(record.at("unit"), down ? "V" : "mA") << run.out;
    }
    EXPECT_TRUE(down) << run.out;
    EXPECT_TRUE(std::regex_match(lastLine(run.err), std::regex(R"(tessaro: \d+ samples, 1 error, \d+\.\d s)")))
        << run.err;
}

TEST_F(CliTest, WideLayoutGivesARowPerSweepAndAColumnPerPortAndChannel) {
    addVcpModule(1, voltsAndMilliamperes());
    addVcpModule(2, voltsAndUnknown());
    const TessaroResult run =
        runTessaro({"watch", "COM2", "COM1", "-i", "0", "-n", "3", "--format", "csv", "--layout", "wide"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = lines(run.out);
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[0], "time,COM2.0 [V],COM2.1,COM1.0 [V],COM1.1 [mA]");
    std::string previous;
    for (size_t i = 1; i < rows.size(); ++i) {
        std::smatch row;
        ASSERT_TRUE(std::regex_match(rows[i], row, std::regex(R"((\S+Z),\+01\.000,\+02\.000,\+03\.125,-12\.500)"))) << rows[i];
        EXPECT_LT(previous, row[1].str());
        previous = row[1];
    }
    EXPECT_TRUE(isSummary(lastLine(run.err), "6 samples, 0 errors")) << run.err;
}

// A port that does not answer leaves its cells empty and holds no row back; with -c its
// columns are there, headed without a unit.
TEST_F(CliTest, WideLayoutLeavesTheCellsOfAPortThatIsDownEmpty) {
    addVcpModule(1, voltsAndMilliamperes());
    const TessaroResult run = runTessaro(
        {"watch", "COM1", "COM5", "-c", "0", "-i", "0", "--duration", "4s", "--format", "csv", "--layout", "wide"});
    EXPECT_EQ(run.exitCode, 3) << run.err; // COM5 failed, COM1 did not
    const auto rows = lines(run.out);
    ASSERT_GE(rows.size(), 3u) << run.out << run.err;
    EXPECT_EQ(rows[0], "time,COM1.0 [V],COM5.0");
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(std::regex_match(rows[i], std::regex(R"(\S+Z,\+03\.125,)"))) << rows[i];
    EXPECT_NE(run.err.find("COM5: no such port"), std::string::npos) << run.err;
}

// The header is fixed once written: a channel that comes back in another unit gets empty cells
// (said once on standard error) rather than values its column's unit would misname.
TEST_F(CliTest, WideLayoutKeepsValuesOfAnotherUnitOutOfAColumn) {
    auto& simulator = addVcpModule(1, voltsAndMilliamperes());
    RunningTessaro watch({"watch", "COM1", "-i", "0", "--format", "csv", "--layout", "wide"});
    ASSERT_TRUE(watch.waitForLines(3, 20s)) << watch.err();
    simulator.unplug();
    ASSERT_TRUE(watch.waitUntil([&] { return watch.err().find("COM1: ") != std::string::npos; }, 5s)) << watch.err();
    simulator.setRangeCode(1, "0A");
    simulator.setValue(0, "+04.000");
    simulator.replug();
    ASSERT_TRUE(watch.waitUntil([&] { return watch.out().find("+04.000") != std::string::npos; }, 20s))
        << watch.out() << watch.err();
    watch.signal(SIGINT);
    const TessaroResult run = watch.finish();
    const auto rows = lines(run.out);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], "time,COM1.0 [V],COM1.1 [mA]");
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(R"(\S+Z,\+03\.125,-12\.500)"))) << rows[1];
    EXPECT_TRUE(std::regex_match(rows.back(), std::regex(R"(\S+Z,\+04\.000,)"))) << rows.back();
    EXPECT_EQ(countOf(run.err, "COM1: channel 1 now measures in V, but its column is headed mA: its cells stay empty "
                               "while that lasts\n"),
              1u)
        << run.err;
}

TEST_F(CliTest, WideLayoutIsForCsvOnly) {
    auto& simulator = addVcpModule(1);
    for (const std::string format : {"text", "json"}) {
        const TessaroResult run = runTessaro({"watch", "COM1", "--format", format, "--layout", "wide"});
        EXPECT_EQ(run.exitCode, 2) << format;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("tessaro: --layout wide is a spreadsheet's layout: it needs --format csv"), std::string::npos)
            << run.err;
    }
    EXPECT_TRUE(simulator.received().empty());
}

// The file fills line by line while the watch runs; standard output stays empty.
TEST_F(CliTest, OutputFileIsWrittenLineByLine) {
    addVcpModule(1);
    const std::string path = dir().path() + "/log.csv";
    RunningTessaro watch({"watch", "COM1", "-i", "0", "--format", "csv", "-o", path});
    ASSERT_TRUE(waitForFileLines(path, 5, 20s)) << readFile(path) << watch.err();
    const Records seen = csvRecords(readFile(path));
    EXPECT_EQ(project({seen[0], seen[1]}, {"port", "channel", "value", "unit", "error"}),
              (Records{{{"port", "COM1"}, {"channel", "0"}, {"value", "+03.125"}, {"unit", "V"}, {"error", ""}},
                       {{"port", "COM1"}, {"channel", "1"}, {"value", "-12.500"}, {"unit", "mA"}, {"error", ""}}}));
    watch.signal(SIGINT);
    const TessaroResult run = watch.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string logged = readFile(path);
    EXPECT_EQ(logged.back(), '\n');
    EXPECT_EQ(logged.rfind("time,port,channel,value,unit,error\n", 0), 0u) << logged;

    // read and info write there too, replacing what was there.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"read", "COM1", "-c", "0", "--format", "csv"},
                                                {"info", "COM1", "--format", "csv"}}) {
        std::vector<std::string> withFile = args;
        withFile.insert(withFile.end(), {"-o", path});
        const TessaroResult once = runTessaro(withFile);
        EXPECT_EQ(once.exitCode, 0) << once.err;
        EXPECT_EQ(once.out, "");
        EXPECT_EQ(readFile(path), runTessaro(args).out);
    }
}

// Said before any port is opened.
TEST_F(CliTest, AnOutputFileThatCannotBeOpenedFailsBeforeAnyPortIsOpened) {
    auto& simulator = addVcpModule(1);
    std::filesystem::create_directory(dir().path() + "/adir");
    struct Case {
        std::string path;
        std::string reason;
    } const cases[] = {
        {dir().path() + "/missing/log.csv", std::strerror(ENOENT)},
        {dir().path() + "/adir", std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        for (const std::string command : {"read", "watch"}) {
            SCOPED_TRACE(command + " " + c.path);
            const TessaroResult run = runTessaro({command, "COM1", "-o", c.path});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("tessaro: cannot open the output file " + c.path + ": " + c.reason + "\n"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(simulator.received().empty());
        }
    }
}

// --duration ends the watch normally; with -n, whichever comes first.
TEST_F(CliTest, DurationEndsTheWatchNormally) {
    addVcpModule(1);
    const auto start = std::chrono::steady_clock::now();
    const TessaroResult run = runTessaro({"watch", "COM1", "-i", "0", "--duration", "3s", "--format", "csv"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 15s); // loose: the machine is shared
    EXPECT_GE(csvRecords(run.out).size(), 2u) << run.out;
    std::smatch summary;
    const std::string last = lastLine(run.err);
    ASSERT_TRUE(std::regex_match(last, summary, std::regex(R"(tessaro: (\d+) samples?, 0 errors, (\d+\.\d) s)"))) << last;
    EXPECT_EQ(std::stoul(summary[1]) * 2, csvRecords(run.out).size()); // two channels a sample
    EXPECT_GE(std::stod(summary[2]), 3.0);

    const TessaroResult counted = runTessaro({"watch", "COM1", "-i", "0", "-n", "1", "--duration", "1h", "--format", "csv"});
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_EQ(csvRecords(counted.out).size(), 2u) << counted.out;
    EXPECT_TRUE(isSummary(lastLine(counted.err), "1 sample, 0 errors")) << counted.err;
}

TEST_F(CliTest, ADurationIsNinetySecondsTenMinutesOrAnHour) {
    for (const std::string bad : {"10x", "0", "-1m", "1e3", "400d", "", "h"}) {
        const TessaroResult run = runTessaro({"watch", "COM1", "--duration", bad});
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("not a duration for --duration: " + bad + " (such as 90s, 10m, 1h"), std::string::npos)
            << run.err;
    }
}

// Without a catalogue every code is unknown: that is one sentence with where it was looked
// for, not a note per channel and port.
TEST_F(CliTest, ACatalogueThatCannotBeReadIsSaidOnce) {
    addVcpModule(1, voltsAndMilliamperes());
    addVcpModule(2, eightChannels());
    removeRangeFile();
    const std::string sentence = "tessaro: no range is known: cannot open the range catalogue " +
                                 (std::filesystem::current_path() / rangeFileName).string() + "\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "COM1", "COM2"}, {"read", "COM1", "COM2", "--ranges"},
          {"watch", "COM1", "COM2", "-n", "2", "-i", "0"}, {"get-range", "COM1", "-c", "0"}}) {
        SCOPED_TRACE(args[0]);
        const TessaroResult run = runTessaro(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(countOf(run.err, sentence), 1u) << run.err;
        EXPECT_EQ(run.err.find("is not in the catalogue"), std::string::npos) << run.err;
    }
    const TessaroResult info = runTessaro({"info", "COM1", "--format", "csv"});
    EXPECT_EQ(project(csvRecords(info.out), {"code", "unit"}),
              (Records{{{"code", "0A"}, {"unit", ""}}, {{"code", "0B"}, {"unit", ""}}}));
}

} // namespace
} // namespace tessaro::test
