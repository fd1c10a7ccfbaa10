// The tessaro program against simulated modules: every command in every format, read back as
// data; exit codes and error sentences; Ctrl-C; standard output free of the library's lines.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sys/file.h>
#include <unistd.h>

namespace tessaro::test {
namespace {

using nlohmann::json;

// Checks that the output is exactly one line, reporting the whole output if it is not, then parses
// all of it as one JSON document.
json parseOneJsonLine(const std::string& out) {
    EXPECT_EQ(lines(out).size(), 1u) << out;
    return json::parse(out);
}

// Each TEST_P on this fixture runs once for each format instantiated below, and format() hands
// that test its format string.
class CliFormatTest : public CliTest, public ::testing::WithParamInterface<std::string> {
protected:
    const std::string& format() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Formats, CliFormatTest, ::testing::Values("text", "csv", "json"));

// COM10 is added before COM2 and is still expected second, so the order is by port number rather
// than by the order the modules were added, or by string order, where "COM10" sorts before "COM2".
// COM4 has no VCP alias, so it must not appear and must receive no bytes at all.
TEST_P(CliFormatTest, ListShowsTheModulesOnVcpPortsInScanOrder) {
    addVcpModule(10, eightChannels());
    addVcpModule(2, module("TQM-5502AI", {"0A", "0A"}, {"+1", "+2"}, "1.10"));
    auto& plain = addModule("COM4", twoChannels()); // not a VCP device: never opened
    const TessaroResult run = runTessaro({"list", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Records records;
    // JSON gives a single object with an errors array and a modules array. The other two formats
    // are turned into the same kind of records, so one comparison below covers all three.
    if (format() == "json") {
        const json parsed = parseOneJsonLine(run.out);
        EXPECT_TRUE(parsed["errors"].empty());
        records = jsonRecords(parsed["modules"]);
    } else {
        records = format() == "csv" ? csvRecords(run.out) : textRecords(run.out);
    }
    EXPECT_EQ(project(records, {"port", "name", "firmware", "channels"}),
              (Records{{{"port", "COM2"}, {"name", "TQM-5502AI"}, {"firmware", "1.10"}, {"channels", "2"}},
                       {{"port", "COM10"}, {"name", "TQM-5508AI"}, {"firmware", "1.00"}, {"channels", "8"}}}));
    EXPECT_TRUE(plain.received().empty());
}

// The ports are named COM2 first, so its eight channels are expected before COM1's two. This is
// the order given on the command line, not the scan order.
TEST_P(CliFormatTest, ReadGivesEveryChannelFromOneExchangeInThePortsOrder) {
    auto& two = addVcpModule(1);
    addVcpModule(2, eightChannels());
    const TessaroResult run = runTessaro({"read", "COM2", "COM1", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Records records;
    if (format() == "json") {
        const json parsed = parseOneJsonLine(run.out);
        EXPECT_TRUE(parsed["errors"].empty());
        // Each JSON reading carries both a number and the module's own text. The text, such as
        // "+03.125", is what gets compared with the other formats.
        for (const json& reading : parsed["values"]) {
            // The number is the text's number.
            EXPECT_DOUBLE_EQ(reading["value"].get<double>(), std::stod(reading["text"].get<std::string>()));
            // channel is dumped because it is a JSON number. The number 0 becomes the cell "0", as
            // CSV and text give it.
            records.push_back({{"port", reading["port"]}, {"channel", reading["channel"].dump()}, {"value", reading["text"]}});
        }
    } else {
        records = format() == "csv" ? csvRecords(run.out) : textRecords(run.out);
    }
    Records expected;
    const std::vector<std::string> eight = {"+00.000", "+01.000", "+02.000", "+03.000",
                                            "+04.000", "+05.000", "+06.000", "+07.500"};
    for (int channel = 0; channel < 8; ++channel)
        expected.push_back({{"port", "COM2"}, {"channel", std::to_string(channel)}, {"value", eight[channel]}});
    expected.push_back({{"port", "COM1"}, {"channel", "0"}, {"value", "+03.125"}});
    expected.push_back({{"port", "COM1"}, {"channel", "1"}, {"value", "-12.500"}});
    EXPECT_EQ(project(records, {"port", "channel", "value"}), expected);
    // Only three commands reach the two-channel module: two before reading, then a single "#01"
    // for all channels. A reading per channel would add one command per channel.
    EXPECT_EQ(two.received(), (std::vector<std::string>{"$01M\r", "$01F\r", "#01\r"}));
}

TEST_P(CliFormatTest, InfoShowsEachChannelsRangeThroughTheCatalogue) {
    // 0C needs firmware 1.10 by the catalogue: its range stays unknown, with a note.
    addVcpModule(3, module("TQM-5502AI", {"0B", "0C"}, {"+1", "+2"}));
    const TessaroResult run = runTessaro({"info", "COM3", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The note goes to standard error while the exit code stays 0. An unknown range is not a
    // failure of the command.
    EXPECT_NE(run.err.find("COM3: channel 1: range code 0C needs a later firmware"), std::string::npos) << run.err;
    Records records;
    if (format() == "json") {
        const json parsed = parseOneJsonLine(run.out);
        const json& info = parsed["modules"].at(0);
        EXPECT_EQ(info["port"], "COM3");
        EXPECT_EQ(info["name"], "TQM-5502AI");
        EXPECT_EQ(info["firmware"], "1.00");
        EXPECT_EQ(info["channels"], 2);
        records = jsonRecords(info["ranges"]);
    } else if (format() == "csv") {
        records = csvRecords(run.out);
        for (const Record& record : records)
            EXPECT_EQ(project({record}, {"port", "name", "firmware", "channels"}),
                      (Records{{{"port", "COM3"}, {"name", "TQM-5502AI"}, {"firmware", "1.00"}, {"channels", "2"}}}));
    } else {
        // Text is one header line plus one indented line per channel: three lines for two
        // channels. It is checked verbatim and returns early, since it does not go through the
        // record comparison below.
        const auto all = lines(run.out);
        ASSERT_EQ(all.size(), 3u) << run.out;
        EXPECT_EQ(all[0], "COM3: TQM-5502AI, firmware 1.00, 2 channels");
        EXPECT_EQ(all[1], "  channel 0: code 0B, 4..20 mA");
        EXPECT_EQ(all[2], "  channel 1: code 0C, range unknown");
        return;
    }
    // The range that stays unknown shows as empty minimum, maximum and unit cells in both CSV and
    // JSON records.
    EXPECT_EQ(project(records, {"channel", "code", "minimum", "maximum", "unit"}),
              (Records{{{"channel", "0"}, {"code", "0B"}, {"minimum", "4"}, {"maximum", "20"}, {"unit", "mA"}},
                       {{"channel", "1"}, {"code", "0C"}, {"minimum", ""}, {"maximum", ""}, {"unit", ""}}}));
}

// With -c 1 only channel 1 is read. In twoChannels that channel's code is 0B, which the catalogue
// turns into 4..20 mA.
TEST_P(CliFormatTest, GetRangeReadsOneChannel) {
    addVcpModule(3);
    const TessaroResult run = runTessaro({"get-range", "COM3", "-c", "1", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (format() == "text") {
        EXPECT_EQ(run.out, "COM3 channel 1: code 0B, 4..20 mA\n");
        return;
    }
    // get-range in JSON prints one object, not an array. It is wrapped in an array so that
    // jsonRecords can turn it into one record.
    const Records records = format() == "csv" ? csvRecords(run.out) : jsonRecords(json::array({parseOneJsonLine(run.out)}));
    EXPECT_EQ(project(records, {"port", "channel", "code", "minimum", "maximum", "unit"}),
              (Records{{{"port", "COM3"}, {"channel", "1"}, {"code", "0B"}, {"minimum", "4"}, {"maximum", "20"}, {"unit", "mA"}}}));
}

TEST_P(CliFormatTest, WatchTakesCountSamplesPerPortWithATimestampEach) {
    addVcpModule(1);
    addVcpModule(2, eightChannels());
    // -n 3 takes three samples per port, -i 0 leaves no pause between them, and -c 1 keeps only
    // channel 1. That is -12.500 on COM1 and +01.000 on the eight-channel COM2.
    const TessaroResult run = runTessaro({"watch", "COM1", "COM2", "-c", "1", "-n", "3", "-i", "0", "--format", format()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Records samples; // time, port, channel, value
    if (format() == "json") {
        for (const std::string& line : lines(run.out)) {
            const json sample = json::parse(line);
            ASSERT_EQ(sample["values"].size(), 1u);
            samples.push_back({{"time", sample["time"]},
                               {"port", sample["port"]},
                               {"channel", sample["values"][0]["channel"].dump()},
                               {"value", sample["values"][0]["text"]}});
        }
    } else if (format() == "csv") {
        samples = csvRecords(run.out);
    } else {
        // A text line is "time  port  1=value unit". The first double space ends the time, and the
        // next double space ends the port.
        for (const std::string& line : lines(run.out)) {
            const std::vector<std::string> cells = {line.substr(0, line.find("  ")), line.substr(line.find("  ") + 2)};
            const std::string rest = cells[1];
            const size_t gap = rest.find("  ");
            // Only one reading follows the port because only channel 1 was asked for. More
            // channels would need the loop that watchRecords uses.
            const std::string reading = rest.substr(gap + 2); // 1=value unit
            const std::string valueAndUnit = reading.substr(reading.find('=') + 1);
            samples.push_back({{"time", cells[0]},
                               {"port", rest.substr(0, gap)},
                               {"channel", reading.substr(0, reading.find('='))},
                               {"value", valueAndUnit.substr(0, valueAndUnit.find(' '))}});
        }
    }
    // Times are grouped per port because the two ports' lines may interleave in any order. Only
    // each port's own sequence is expected in time order.
    std::map<std::string, std::vector<std::string>> timesByPort;
    for (const Record& sample : samples) {
        const std::string& value = sample.at("port") == "COM1" ? "-12.500" : "+01.000";
        EXPECT_EQ(project({sample}, {"channel", "value"}), (Records{{{"channel", "1"}, {"value", value}}}));
        timesByPort[sample.at("port")].push_back(sample.at("time"));
    }
    ASSERT_EQ(timesByPort.size(), 2u);
    for (const auto& [port, times] : timesByPort) {
        EXPECT_EQ(times.size(), 3u) << port;
        for (const std::string& time : times)
            EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << time;
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << port;
    }
}

// Pulled out mid-watch: one error record and one line on standard error within two seconds,
// nothing more while it is out, values again within two seconds of plugging it back in and one
// line on standard error for that.
TEST_P(CliFormatTest, WatchReportsAnUnpluggedModuleOnceAndGoesOnWhenItIsBack) {
    auto& module = addVcpModule(1);
    RunningTessaro watch({"watch", "COM1", "-i", "0", "--format", format()});
    // count(false) counts value records, whose error cell is empty, and count(true) counts error
    // records. The flag is compared against emptiness, so either kind is counted with the same
    // lambda.
    auto count = [&](bool errors) {
        const Records records = watchRecords(format(), watch.out());
        return std::count_if(records.begin(), records.end(),
                             [&](const Record& r) { return r.at("error").empty() != errors; });
    };
    auto hasValue = [&](const std::string& text) {
        const Records records = watchRecords(format(), watch.out());
        return std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.at("value") == text; });
    };
    // Four value records are two samples of the two-channel module. The 20 seconds allow for a
    // slow start before the unplug.
    ASSERT_TRUE(watch.waitUntil([&] { return count(false) >= 4; }, std::chrono::seconds(20))) << watch.err();

    module.unplug();
    ASSERT_TRUE(watch.waitUntil([&] { return count(true) >= 1; }, std::chrono::seconds(2))) << watch.out() << watch.err();
    const auto valuesWhileOut = count(false);
    // The predicate is never true, so this simply waits the full 2.5 seconds with the module out.
    // The checks that follow show that the error was reported once and that no values appeared
    // meanwhile.
    watch.waitUntil([] { return false; }, std::chrono::milliseconds(2500)); // out for a while
    EXPECT_EQ(count(true), 1);
    EXPECT_EQ(count(false), valuesWhileOut);

    // Channel 0 is given a value it never had before the replug. The first sample after the return
    // can then be told apart from those before it.
    module.setValue(0, "+07.000");
    module.replug();
    // Two seconds, and the two channels' ranges read again before the first sample.
    ASSERT_TRUE(watch.waitUntil([&] { return hasValue("+07.000"); }, std::chrono::seconds(3))) << watch.out() << watch.err();
    watch.signal(SIGINT);
    const TessaroResult run = watch.finish();
    // The run was ended by SIGINT, yet it still exits 1, because a port failed during the watch.
    EXPECT_EQ(run.exitCode, 1) << run.err; // the port failed on the way

    const Records records = watchRecords(format(), run.out);
    const auto error = std::find_if(records.begin(), records.end(), [](const Record& r) { return !r.at("error").empty(); });
    ASSERT_NE(error, records.end());
    EXPECT_EQ(error->at("port"), "COM1");
    EXPECT_EQ(error->at("channel"), "");
    EXPECT_EQ(error->at("value"), "");
    // Each sample lists channel 0 then channel 1. The last record is therefore channel 1, whose
    // value -12.500 never changed.
    EXPECT_EQ(records.back().at("value"), "-12.500");
    // Standard error: one line as it went, one as it came back; nothing per failed exchange;
    // then the summary.
    const std::vector<std::string> err = lines(run.err);
    ASSERT_EQ(err.size(), 3u) << run.err;
    EXPECT_EQ(std::vector<std::string>(err.begin(), err.begin() + 2),
              (std::vector<std::string>{"COM1: " + error->at("error"), "COM1: the module answers again"}));
    // The summary has counts and a duration with one decimal. Only the error count is fixed,
    // because the number of samples depends on timing.
    EXPECT_TRUE(std::regex_match(err[2], std::regex(R"(tessaro: \d+ samples, 1 error, \d+\.\d s)"))) << err[2];
}

TEST_F(CliTest, PortDirOptionTakesThePlaceOfTheEnvironment) {
    addVcpModule(1);
    const std::string portDir = dir().portDir();
    // The environment points to a directory that holds no ports. The read can only succeed if
    // --port-dir replaces it.
    setenv("TESSARO_PORT_DIR", (dir().path() + "/elsewhere").c_str(), 1);
    const TessaroResult run = runTessaro({"read", "COM1", "-c", "0", "--port-dir", portDir, "--format", "csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(project(csvRecords(run.out), {"port", "value"}), (Records{{{"port", "COM1"}, {"value", "+03.125"}}}));
}

// COM2 qualifies and answers. COM4 is not a VCP device, so it is listed as not qualifying, never
// opened and has a null module. COM7 qualifies but is silent, so its module is null too.
TEST_F(CliTest, ListAllShowsEveryComEntryWithoutOpeningThoseThatDoNotQualify) {
    addVcpModule(2);
    auto& plain = addModule("COM4", twoChannels());
    addVcpModule(7).setFault(sim::Fault::NoReply); // tried, but nothing answers
    const TessaroResult run = runTessaro({"list", "--all", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json ports = parseOneJsonLine(run.out)["ports"];
    ASSERT_EQ(ports.size(), 3u) << run.out;
    const json expected = json::parse(R"([
        {"port": "COM2", "device": "ttyVCP2", "qualifies": true,
         "module": {"port": "COM2", "name": "TQM-5502AI", "firmware": "1.00", "channels": 2}},
        {"port": "COM4", "qualifies": false, "module": null},
        {"port": "COM7", "device": "ttyVCP7", "qualifies": true, "module": null}])");
    // COM4's device is the simulator's slave path, which differs from run to run. It is removed
    // before comparing against the fixed expectation and checked separately against slavePath.
    json withoutDevice = ports;
    withoutDevice[1].erase("device");
    EXPECT_EQ(withoutDevice, expected);
    EXPECT_EQ(ports[1]["device"], plain.slavePath());
    EXPECT_TRUE(plain.received().empty());
}

// Channel 1 starts at 0C, so each case must change it. The lowercase "0b" ends up on the module as
// "0B". "0 10 V" is looked up in the catalogue and sent as 0A. The JSON answer, read back from the
// module, carries the resulting code and limits.
TEST_F(CliTest, SetRangeByCodeOrThroughTheCatalogueThenReadsItBack) {
    struct Case {
        std::vector<std::string> range;
        std::string codeOnModule;
        json expected;
    } const cases[] = {
        {{"0b"}, "0B", json::parse(R"({"code": "0B", "minimum": 4, "maximum": 20, "unit": "mA"})")},
        {{"0", "10", "V"}, "0A", json::parse(R"({"code": "0A", "minimum": 0, "maximum": 10, "unit": "V"})")},
    };
    auto& simulator = addVcpModule(3, module("TQM-5502AI", {"0A", "0C"}, {"+1", "+2"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeOnModule);
        std::vector<std::string> args = {"set-range", "COM3", "-c", "1", "--format", "json"};
        // The range words come last, after the port, channel and format options.
        args.insert(args.end(), c.range.begin(), c.range.end());
        const TessaroResult run = runTessaro(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(simulator.rangeCode(1), c.codeOnModule);
        json result = parseOneJsonLine(run.out);
        EXPECT_EQ(result["port"], "COM3");
        EXPECT_EQ(result["channel"], 1);
        result.erase("port");
        result.erase("channel");
        EXPECT_EQ(result, c.expected);
    }
}

// A bare code goes to the module as it is: "10" typed for 0..10 V would set code 0x10, which
// the catalogue does not know for the module. Refused before anything is sent, unless forced.
TEST_F(CliTest, ARangeCodeTheCatalogueDoesNotKnowForTheModuleIsRefusedUnlessForced) {
    // Both channels start at 0B, so a refusal leaves 0B. "10" and "0C" are refused with exit 2.
    // "0x0A" is accepted and lands on the module as 0A. "10" with --force is sent to channel 1,
    // and the read-back then names the code as unknown on standard error.
    auto& simulator = addVcpModule(3, module("TQM-5502AI", {"0B", "0B"}, {"+1", "+2"}));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string codeAfter;
        std::string sentence; // on standard error
    } const cases[] = {
        {{"set-range", "COM3", "-c", "0", "10"}, 2, "0B",
         "COM3: range code 10 is not in the catalogue for TQM-5502AI firmware 1.00 (it knows 0A (0..10 V), 0B "
         "(4..20 mA)); to set a range by its limits give MIN MAX UNIT (such as 0 10 V), or --force to send the code "
         "anyway\n"},
        {{"set-range", "COM3", "-c", "0", "0C"}, 2, "0B", "COM3: range code 0C is not in the catalogue"},
        {{"set-range", "COM3", "-c", "0", "0x0A"}, 0, "0A", ""},
        {{"set-range", "COM3", "-c", "1", "10", "--force"}, 0, "10", "range code 10 is not in the catalogue for"},
    };
    for (const Case& c : cases) {
        // args[4] is the range code the case sends, and args[3] below is the channel number.
        SCOPED_TRACE(c.args[4]);
        // The simulator is shared by all cases, so its log is cleared to keep the absence check to
        // this run's commands.
        simulator.clearReceived();
        const TessaroResult run = runTessaro(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(simulator.rangeCode(std::stoi(c.args[3])), c.codeAfter);
        if (c.exitCode == 2) {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
            // Other commands may reach the module during a refusal. Only none containing "$017C"
            // may have been received.
            for (const std::string& command : simulator.received())
                EXPECT_EQ(command.find("$017C"), std::string::npos) << command;
        } else if (!c.sentence.empty()) {
            // Forced: read back, so the unknown code is then named as such.
            EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
        }
    }
    // Without the catalogue even a code it would know, 0A, cannot be checked. The run fails with
    // exit 2 instead of sending the code unchecked.
    removeRangeFile();
    const TessaroResult run = runTessaro({"set-range", "COM3", "-c", "0", "0A"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("COM3: cannot check range code 0A: cannot open the range catalogue"), std::string::npos)
        << run.err;
}

// list --all shows the table the library scans: a table the library refuses is refused here.
TEST_F(CliTest, ListAllAndTheLibraryAgreeOnATableWithAnOverLongEntry) {
    addVcpModule(2);
    // The added entry is "COM" followed by thirteen ones, sixteen characters in all. The rest of
    // the table is valid.
    addPortTableEntry(dir(), "COM" + std::string(13, '1'), "ttyVCP99");
    // Both list forms must fail the same way: exit 1, nothing on standard output, and the same
    // sentence naming the entry.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "--all"}, {"list"}}) {
        const TessaroResult run = runTessaro(args);
        EXPECT_EQ(run.exitCode, 1) << args.size() << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("holds an entry with a name longer than the library accepts: COM1111111111111"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(CliTest, ARangeTheCatalogueLacksIsNeverSent) {
    auto& module = addVcpModule(3, eightChannels());
    // A minimum, a maximum and a unit that the catalogue has no code for. 3..7 V for this module
    // and firmware.
    const TessaroResult run = runTessaro({"set-range", "COM3", "-c", "0", "3", "7", "V"});
    EXPECT_EQ(run.exitCode, 2); // the caller's range, not the module, is wrong
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("COM3: no range 3..7 V in the catalogue for TQM-5508AI firmware 1.00\n"), std::string::npos)
        << run.err;
    for (const std::string& command : module.received())
        EXPECT_EQ(command.find("$017C"), std::string::npos) << command;
    // The channel keeps its starting code 0A, since nothing was set.
    EXPECT_EQ(module.rangeCode(0), "0A");
}

// Each case prepares the fixture, runs, and expects empty standard output with the given sentence
// on standard error. The cases use exit 1 where the port or module fails, and exit 2 for bad
// arguments, including a channel the module lacks. The fixture is shared, so modules added by
// earlier cases stay, and each case uses its own port number.
TEST_F(CliTest, FailuresGiveASentenceAndTheirExitCode) {
    struct Case {
        std::string what;
        std::function<void(CliTest&)> setUp;
        std::vector<std::string> args;
        int exitCode;
        std::string sentence;
    } const cases[] = {
        {"silent module", [](CliTest& t) { t.addVcpModule(3).setFault(sim::Fault::NoReply); },
         {"read", "COM3"}, 1, "COM3: no module answered\n"},
        {"missing port", [](CliTest&) {}, {"info", "COM5"}, 1, "COM5: no such port ("},
        {"not a terminal", [](CliTest& t) { std::filesystem::create_symlink("/dev/null", t.dir().portDir() + "/COM6"); },
         {"read", "COM6"}, 1, "/COM6 is not a serial port\n"},
        {"channel out of range", [](CliTest& t) { t.addVcpModule(8); },
         {"read", "COM8", "-c", "0", "-c", "5"}, 2, "COM8: channel 5 does not exist on TQM-5502AI (2 channels)\n"},
        {"bad port name", [](CliTest&) {}, {"read", "COM40"}, 2, "COM40: not a valid port name"},
        {"unknown option", [](CliTest&) {}, {"read", "COM3", "--fast"}, 2, "--fast"},
        {"negative channel", [](CliTest&) {}, {"get-range", "COM3", "-c", "-1"}, 2, "channels are numbered from 0"},
        {"range with two words", [](CliTest&) {}, {"set-range", "COM3", "-c", "0", "4", "20"}, 2,
         "give a range code, or a minimum, a maximum and a unit"},
        {"endless interval", [](CliTest&) {}, {"watch", "COM3", "-i", "inf"}, 2, "from 0 to 86400 (one day): inf"},
        {"interval past any clock", [](CliTest&) {}, {"watch", "COM3", "-i", "1e300"}, 2, "from 0 to 86400 (one day)"},
        {"interval over a day", [](CliTest&) {}, {"watch", "COM3", "-i", "86400.5"}, 2, "from 0 to 86400 (one day)"},
        {"interval not a number", [](CliTest&) {}, {"watch", "COM3", "-i", "nan"}, 2, "from 0 to 86400 (one day)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp(*this);
        const TessaroResult run = runTessaro(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, APortHeldByAnotherProgramIsNamedAsSuch) {
    auto& module = addVcpModule(3);
    // The test opens the port itself and takes an exclusive non-blocking flock before tessaro
    // starts. It keeps the lock until the run ends, then closes the port to release it.
    const int holder = open(module.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const TessaroResult run = runTessaro({"read", "COM3"});
    close(holder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("COM3: port is in use by another program\n"), std::string::npos) << run.err;
}

TEST_F(CliTest, SomePortsFailingStillReportsTheOthersAndStdoutHoldsOnlyData) {
    // With the catalogue gone, the library writes its complaint while it loads. The check at the
    // end shows that this and its connect messages land on standard error.
    removeRangeFile(); // the library says so while it loads
    addVcpModule(1);
    const TessaroResult run = runTessaro({"read", "COM1", "COM5", "--format", "json"});
    // Exit 3 here is the partial failure: COM1's two values are still printed, and COM5 appears
    // once under errors.
    EXPECT_EQ(run.exitCode, 3);
    const json parsed = parseOneJsonLine(run.out);
    EXPECT_EQ(parsed["values"].size(), 2u);
    EXPECT_EQ(parsed["values"][0]["port"], "COM1");
    ASSERT_EQ(parsed["errors"].size(), 1u);
    EXPECT_EQ(parsed["errors"][0]["port"], "COM5");
    // The library's own lines must appear on standard error. Standard output is one JSON line, so
    // none of them reached it.
    for (const char* line : {"Cannot find AI value range info!\n", "COM connect err=0x8 \n", "Failed to connect COM5\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line;
}

TEST_F(CliTest, AnAllChannelsReplyThatDoesNotSplitIsReadChannelByChannel) {
    // Values without a sign cannot be split at the signs. The trailing underscore only keeps the
    // name from being the keyword unsigned.
    auto& unsigned_ = addVcpModule(3, module("TQM-5502AI", {"0A", "0A"}, {"7.5", "8.25"}));
    const TessaroResult run = runTessaro({"read", "COM3", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(project(csvRecords(run.out), {"channel", "value"}),
              (Records{{{"channel", "0"}, {"value", "7.5"}}, {{"channel", "1"}, {"value", "8.25"}}}));
    // After the all-channel "#01" fails to split, one command per channel follows, "#010" and
    // "#011". The values are then the per-channel texts.
    EXPECT_EQ(unsigned_.received(), (std::vector<std::string>{"$01M\r", "$01F\r", "#01\r", "#010\r", "#011\r"}));
}

// Ctrl-C, SIGTERM (kill) and SIGHUP (terminal closed, ssh dropped) all end a watch the same
// orderly way.
TEST_F(CliTest, AStopSignalDuringWatchEndsWithCompleteLinesAndFreesThePort) {
    struct Case {
        int signal;
        std::string format;
    } const cases[] = {{SIGINT, "json"}, {SIGINT, "csv"}, {SIGTERM, "csv"}, {SIGHUP, "json"}};
    auto& module = addVcpModule(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", " + c.format);
        RunningTessaro watch({"watch", "COM1", "-i", "0", "--format", c.format});
        // Three lines are waited for before stopping. With csv that is the header and two records,
        // and with json three samples.
        ASSERT_TRUE(watch.waitForLines(3, std::chrono::seconds(20)));
        watch.signal(c.signal);
        const TessaroResult run = watch.finish();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The output ends in a newline, so no line was cut off by the stop. Every line must then
        // parse, or be a CSV row, for COM1.
        ASSERT_EQ(run.out.back(), '\n');
        if (c.format == "json") {
            for (const std::string& line : lines(run.out))
                EXPECT_EQ(json::parse(line)["port"], "COM1");
        } else {
            for (const Record& row : csvRecords(run.out))
                EXPECT_EQ(row.at("port"), "COM1");
        }
        EXPECT_TRUE(portIsFree(module.portPath()));
    }
}

TEST_F(CliTest, AStopSignalDuringALongReadGivesBackThePortAndValidOutput) {
    // Each signal gets a new module on the next port. The port name is built from port - 1 because
    // the number was already incremented.
    int port = 1;
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto& module = addVcpModule(port++);
        const std::string name = "COM" + std::to_string(port - 1);
        // Five channel reads are asked for. With the two commands before them, a read that ran to
        // the end would send seven commands.
        RunningTessaro read({"read", name, "-c", "0", "-c", "1", "-c", "0", "-c", "1", "-c", "0", "--format", "json"});
        // Three commands mean the read is in progress with the first value requested, so the
        // signal comes mid-read.
        ASSERT_TRUE(module.waitForCommands(3, std::chrono::seconds(20))); // identity and the first value
        read.signal(signal);
        const TessaroResult run = read.finish();
        // Exit 130 for an interrupted read, but still one valid JSON line, with "interrupted" as
        // the error message. Fewer than seven commands shows that the remaining reads were not
        // sent.
        EXPECT_EQ(run.exitCode, 130);
        const json parsed = parseOneJsonLine(run.out);
        EXPECT_EQ(parsed["errors"][0]["message"], "interrupted");
        EXPECT_LT(module.received().size(), 7u);
        EXPECT_TRUE(portIsFree(module.portPath()));
    }
}

// The last exchange has begun when the signal comes: nothing is cut short, the data are
// complete, and complete data are success.
TEST_F(CliTest, AStopAfterTheLastExchangeBeganLeavesCompleteDataAndSuccess) {
    struct Case {
        std::vector<std::string> args;
        size_t commands; // up to and including the last one
        std::string lastCommand;
        std::string out;
    } const cases[] = {
        {{"get-range", "COM3", "-c", "1"}, 3, "$018C1\r", "COM3 channel 1: code 0B, 4..20 mA\n"},
        {{"read", "COM3", "-c", "1", "-c", "0", "--format", "csv"}, 4, "#010\r", "port,channel,value\nCOM3,1,-12.500\nCOM3,0,+03.125\n"},
    };
    auto& module = addVcpModule(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        module.clearReceived();
        RunningTessaro running(c.args);
        ASSERT_TRUE(module.waitForCommands(c.commands, std::chrono::seconds(20)));
        ASSERT_EQ(module.received().back(), c.lastCommand);
        // The last command has been received, so the answer is under way. The run must finish it
        // and report success with the full expected output.
        running.signal(SIGINT); // while the module's reply is on its way
        const TessaroResult run = running.finish();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(portIsFree(module.portPath()));
    }
}

// A reader that stops reading (less showing a full screen) leaves the program's data write
// blocked: a stop still ends that write, and every port is given back.
TEST_F(CliTest, AStopEndsAWriteThatAFullOutputDoesNotTake) {
    struct Case {
        std::vector<std::string> args;
        std::vector<int> ports;
        size_t commands; // up to the first values
    } const cases[] = {
        // port threads write; watch reads the two ranges first
        {{"watch", "COM1", "COM2", "-i", "0", "--format", "json"}, {1, 2}, 5},
        {{"read", "COM3", "--format", "json"}, {3}, 3}, // the main thread writes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<sim::ModuleSimulator*> modules;
        for (int port : c.ports)
            modules.push_back(&addVcpModule(port));
        // Standard output is a full pipe that nobody reads, so the first data write blocks. Only
        // the signal can end that write.
        RunningTessaro running(c.args, Stdout::fullPipe);
        for (sim::ModuleSimulator* module : modules) // identity, then the first values
            ASSERT_TRUE(module->waitForCommands(c.commands, std::chrono::seconds(20)));
        running.signal(SIGINT);
        // Ten seconds are allowed to exit after the signal. A write still blocked would keep the
        // process running past this.
        ASSERT_TRUE(running.waitForExit(std::chrono::seconds(10))) << "still running with its output blocked";
        const TessaroResult run = running.finish();
        EXPECT_EQ(run.exitCode, 130) << run.err;
        for (sim::ModuleSimulator* module : modules)
            EXPECT_TRUE(portIsFree(module->portPath())) << module->portPath();
    }
}

TEST_F(CliTest, AnOutputThatCannotBeWrittenIsSaidOnceAndFails) {
    auto& module = addVcpModule(3);
    // The sentence carries the system's text for ENOSPC, which is what writing to the device
    // behind Stdout::devFull gives.
    const std::string sentence = std::string("tessaro: cannot write the output: ") + std::strerror(ENOSPC) + "\n";
    struct Case {
        std::vector<std::string> args;
        bool portOpened;
    } const cases[] = {
        {{"read", "COM3"}, true},
        {{"watch", "COM3", "-i", "0", "-n", "3"}, true},
        {{"watch", "COM3", "-i", "0", "--format", "csv"}, false}, // the header fails: no port is opened
        {{"--help"}, false},
        {{"read", "--help"}, false},
        {{"--version"}, false},
    };
    for (const Case& c : cases) {
        // The first and last arguments together tell the cases apart, such as the two watch runs
        // or the two help forms.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        module.clearReceived();
        const TessaroResult run = runTessaro(c.args, Stdout::devFull);
        EXPECT_EQ(run.exitCode, 1);
        const size_t said = run.err.find(sentence);
        ASSERT_NE(said, std::string::npos) << run.err;
        // Searching again from just after the first match must fail: the sentence appears exactly
        // once, even for watch, which would otherwise write many times.
        EXPECT_EQ(run.err.find(sentence, said + 1), std::string::npos) << run.err;
        // Where the first write fails before any port is opened, as with the CSV header or help
        // output, the module must have received nothing.
        if (!c.portOpened) {
            EXPECT_TRUE(module.received().empty());
        }
    }
}

// nohup tessaro watch ...: the hang-up of the terminal it was started from does not end it.
TEST_F(CliTest, ASignalTheProgramWasStartedWithIgnoredStaysIgnored) {
    auto& module = addVcpModule(1);
    // SIGHUP is ignored in the test process only around the start, so tessaro begins life with it
    // ignored. Ignored dispositions carry over to the started program. The previous handler is put
    // back at once so that the test process is not left ignoring hang-ups.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGHUP, &ignore, &previous);
    RunningTessaro watch({"watch", "COM1", "-c", "0", "-i", "0", "--format", "csv"});
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_TRUE(watch.waitForLines(2, std::chrono::seconds(20)));
    watch.signal(SIGHUP);
    const size_t seen = lines(watch.out()).size();
    // Two more lines after the hang-up show that the watch went on. SIGTERM is still honoured and
    // ends the watch with exit 0.
    ASSERT_TRUE(watch.waitForLines(seen + 2, std::chrono::seconds(20))) << "the hang-up stopped the watch";
    watch.signal(SIGTERM);
    const TessaroResult run = watch.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(portIsFree(module.portPath()));
}

TEST_F(CliTest, TheLongestIntervalIsADay) {
    addVcpModule(1);
    // 86400 is the upper limit itself and must be accepted. With -n 1 the run ends after its one
    // record instead of waiting out the day.
    const TessaroResult run = runTessaro({"watch", "COM1", "-c", "0", "-i", "86400", "-n", "1", "--format", "csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(csvRecords(run.out).size(), 1u) << run.out;
}

// Only printable ASCII and line ends: nothing a terminal could take for a control sequence.
::testing::AssertionResult onlyPrintable(const std::string& text) {
    for (const unsigned char c : text) {
        // Bytes below 0x20 other than newline fail, and so do 0x7f and above. A carriage return or
        // tab would fail too.
        if ((c < 0x20 && c != '\n') || c >= 0x7f) {
            char byte[8];
            // The failing byte is printed as "0x" and two hex digits, such as 0x1b: five
            // characters and the terminator fit in eight.
            std::snprintf(byte, sizeof byte, "0x%02x", c);
            return ::testing::AssertionFailure() << "byte " << byte << " in: " << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A module (or anything answering like one) must not be able to retitle or clear the user's
// terminal: its text is shown with such bytes escaped. JSON escapes them its own way.
TEST_F(CliTest, ModuleTextReachesTheTerminalWithControlBytesEscaped) {
    // The string literal is split after "\x07", and again after "\x9b" below. A hex escape would
    // otherwise take the following hex digits, here the 5 and the 3, into the same byte.
    const std::string name = "TQM-\x1b]0;owned\x07" "5502AI";
    addVcpModule(3, module(name, {"0A", "0B"}, {"+01.000\x1b[2J", "-02.000"}, "1.00\x9b" "31m"));
    // These are the expected shown forms: each control byte is written as backslash, x and two hex
    // digits, as plain printable text.
    const std::string shownName = "TQM-\\x1b]0;owned\\x075502AI";
    const std::string shownFirmware = "1.00\\x9b31m";
    for (const std::string format : {"text", "csv"}) {
        SCOPED_TRACE(format);
        const TessaroResult info = runTessaro({"info", "COM3", "--format", format});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(onlyPrintable(info.out));
        EXPECT_TRUE(onlyPrintable(info.err));
        EXPECT_NE(info.out.find(shownName), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(shownFirmware), std::string::npos) << info.out;
        for (const std::string command : {"read", "watch"}) {
            std::vector<std::string> args = {command, "COM3", "-c", "0", "--format", format};
            if (command == "watch")
                args.insert(args.end(), {"-n", "1"});
            const TessaroResult values = runTessaro(args);
            EXPECT_EQ(values.exitCode, 0) << values.err;
            EXPECT_TRUE(onlyPrintable(values.out));
            // The value's escape sequence must reach standard output escaped in the same way, for
            // both read and watch, and in both text and CSV.
            EXPECT_NE(values.out.find("+01.000\\x1b[2J"), std::string::npos) << values.out;
        }
    }
    const TessaroResult missing = runTessaro({"read", "COM3", "-c", "5"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(onlyPrintable(missing.err));
    // The error sentence that names the module uses the same escaped name. Standard error is held
    // to the same rule as standard output.
    EXPECT_NE(missing.err.find("COM3: channel 5 does not exist on " + shownName + " (2 channels)\n"), std::string::npos)
        << missing.err;
    const TessaroResult asJson = runTessaro({"info", "COM3", "--format", "json"});
    EXPECT_EQ(asJson.exitCode, 0) << asJson.err;
    // JSON output must hold no raw escape byte, yet the parsed name equals the original bytes. The
    // JSON string's own escaping carries them.
    EXPECT_EQ(asJson.out.find('\x1b'), std::string::npos) << asJson.out;
    EXPECT_EQ(parseOneJsonLine(asJson.out)["modules"][0]["name"], name);
}

} // namespace
} // namespace tessaro::test
