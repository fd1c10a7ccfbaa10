// The tessaro program as a new user types it: options before or after the command's name, the
// help's usage lines, exit codes that match the words, --quiet, a device path given for a port,
// and list asking the modules nothing beyond the scan.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::test {
namespace {

using nlohmann::json;

// Sets an environment variable for the programs a test starts, and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnvironment() { set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// What format the output of list is in: its first line tells.
std::string formatOf(const std::string& out) {
    if (out.rfind("{", 0) == 0)
        return "json";
    if (out.rfind("port,name,firmware,channels\n", 0) == 0)
        return "csv";
    if (out.rfind("PORT ", 0) == 0)
        return "text";
    return "unknown: " + out;
}

TEST_F(CliTest, CommonOptionsGoBeforeOrAfterTheCommandAndTheLastOneCounts) {
    addVcpModule(2);
    struct Case {
        std::vector<std::string> args;
        std::string format;
    } const cases[] = {
        {{"--format", "json", "list"}, "json"},
        {{"list", "--format", "json"}, "json"},
        {{"--format=csv", "list"}, "csv"},
        {{"--format", "csv", "list", "--format", "json"}, "json"},
        {{"--format", "json", "list", "--format", "text"}, "text"},
        {{"list", "--format", "json", "--format", "csv"}, "csv"},
        {{"--format", "json", "--format", "csv", "list"}, "csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TessaroResult run = runTessaro(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(formatOf(run.out), c.format);
        EXPECT_NE(run.out.find("COM2"), std::string::npos) << run.out;
    }
}

TEST_F(CliTest, PortDirBeforeTheCommandTakesThePlaceOfTheEnvironment) {
    addVcpModule(1);
    const std::string portDir = dir().portDir();
    const std::string elsewhere = dir().path() + "/elsewhere";
    ScopedEnvironment environment("TESSARO_PORT_DIR", elsewhere);
    for (const auto& args : {std::vector<std::string>{"--port-dir", portDir, "read", "COM1", "-c", "0"},
                             {"--port-dir", elsewhere, "read", "COM1", "-c", "0", "--port-dir", portDir}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const TessaroResult run = runTessaro(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(project(textRecords(run.out), {"port", "value"}), (Records{{{"port", "COM1"}, {"value", "+03.125"}}}));
    }
}

TEST_F(CliTest, AnOptionBeforeACommandThatDoesNotTakeItIsAUsageError) {
    const TessaroResult run = runTessaro({"--format", "json", "serve"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("serve takes no --format"), std::string::npos) << run.err;
}

TEST_F(CliTest, HelpShowsWhatACommandNeedsInItsUsageLine) {
    struct Case {
        std::string command;
        std::string usage;
        std::string channelLine; // the -c line of the options
    } const cases[] = {
        {"set-range", "Usage: tessaro set-range -c CH [OPTIONS] PORT CODE|MIN MAX UNIT\n", "-c,--channel CH REQUIRED"},
        {"get-range", "Usage: tessaro get-range -c CH [OPTIONS] PORT\n", "-c,--channel CH REQUIRED"},
        {"read", "Usage: tessaro read [OPTIONS] PORT...\n", "-c,--channel CH "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const TessaroResult run = runTessaro({c.command, "--help"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.channelLine), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("(1x)"), std::string::npos) << run.out;
    }
    // read's channels are optional.
    EXPECT_EQ(runTessaro({"read", "--help"}).out.find("CH REQUIRED"), std::string::npos);
}

// A channel the module lacks and a range the catalogue lacks are the caller's mistakes: exit 2
// in every command, as the help says, with the sentence on standard error and nothing sent.
TEST_F(CliTest, AChannelOrRangeTheModuleLacksIsAUsageErrorInEveryCommand) {
    auto& two = addVcpModule(3);
    addVcpModule(4, eightChannels());
    struct Case {
        std::vector<std::string> args;
        std::string sentence;
    } const cases[] = {
        {{"read", "COM3", "-c", "2"}, "COM3: channel 2 does not exist on TQM-5502AI (2 channels)\n"},
        {{"read", "COM4", "COM3", "-c", "7"}, "COM3: channel 7 does not exist on TQM-5502AI (2 channels)\n"},
        {{"watch", "COM3", "-c", "2", "-n", "1", "-i", "0"}, "COM3: channel 2 does not exist on TQM-5502AI"},
        {{"get-range", "COM3", "-c", "2"}, "COM3: channel 2 does not exist on TQM-5502AI"},
        {{"set-range", "COM3", "-c", "2", "0A"}, "COM3: channel 2 does not exist on TQM-5502AI"},
        {{"set-range", "COM3", "-c", "0", "3", "7", "V"}, "COM3: no range 3..7 V in the catalogue for TQM-5502AI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        two.clearReceived();
        const TessaroResult run = runTessaro(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
        for (const std::string& command : two.received())
            EXPECT_EQ(command.find("$017C"), std::string::npos) << command;
    }
    EXPECT_EQ(two.rangeCode(0), "0A");
}

// --quiet turns the library's diagnostic lines off, even against TESSARO_DIAGNOSTICS; the
// program's own sentences stay, and standard output holds only data either way.
TEST_F(CliTest, QuietLeavesOutTheLibrarysDiagnosticLinesOnly) {
    addVcpModule(1);
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> diagnostics; // TESSARO_DIAGNOSTICS
        bool libraryLines;
    } const cases[] = {
        {{"read", "COM1", "COM5", "--format", "json"}, std::nullopt, true},
        {{"read", "COM1", "COM5", "--format", "json", "--quiet"}, std::nullopt, false},
        {{"-q", "read", "COM1", "COM5", "--format", "json"}, std::nullopt, false},
        {{"--quiet", "read", "COM1", "COM5", "--format", "json"}, "stderr", false},
        {{"--quiet", "read", "COM1", "COM5", "--format", "json"}, "stdout", false},
        {{"read", "COM1", "COM5", "--format", "json"}, "stderr", true},
        {{"read", "COM1", "COM5", "--format", "json"}, "off", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " TESSARO_DIAGNOSTICS=" + c.diagnostics.value_or("(unset)"));
        ScopedEnvironment environment("TESSARO_DIAGNOSTICS", c.diagnostics);
        const TessaroResult run = runTessaro(c.args);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        ASSERT_EQ(lines(run.out).size(), 1u) << run.out;
        const json parsed = json::parse(run.out);
        EXPECT_EQ(parsed["values"].size(), 2u);
        EXPECT_EQ(parsed["errors"].size(), 1u);
        EXPECT_NE(run.err.find("COM5: no such port ("), std::string::npos) << run.err;
        for (const char* line : {"COM connect err=0x8 \n", "Failed to connect COM5\n"})
            EXPECT_EQ(run.err.find(line) != std::string::npos, c.libraryLines) << line << run.err;
    }
}

// A device path or Windows' spelling of a port is answered with the way to a port name.
TEST_F(CliTest, ADevicePathGivenAsAPortSaysHowToNameThePort) {
    const std::string portDir = dir().portDir();
    struct Case {
        std::string port;
        std::vector<std::string> sentences;
    } const cases[] = {
        {"/dev/ttyUSB0",
         {"/dev/ttyUSB0 is a device path, not a port name", "opens them in the port directory, here " + portDir,
          "ln -s /dev/ttyVCP0 " + portDir + "/COM3", "/lib/udev/rules.d/70-tessaro.rules",
          "/doc/libtessaro1/examples/99-tessaro-com-names.rules", "--port-dir"}},
        {"/dev/ttyUSB12", {"ln -s /dev/ttyVCP12 " + portDir + "/COM3"}},
        {"/dev/ttyACM0", {"ln -s /dev/ttyACM0 " + portDir + "/COM3"}},
        {"\\\\.\\COM3", {"give the port as COM3, not \\\\.\\COM3"}},
        {"COM12:", {"give the port as COM12, not COM12:"}},
        {"COM40", {"COM40: not a valid port name (COM1 to COM32)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const TessaroResult run = runTessaro({"read", c.port});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        for (const std::string& sentence : c.sentences)
            EXPECT_NE(run.err.find(sentence), std::string::npos) << sentence << "\n" << run.err;
    }
    // Only a ttyUSB adapter gets the VCP alias that udev gives it.
    EXPECT_EQ(runTessaro({"read", "/dev/ttyACM0"}).err.find("ttyVCP"), std::string::npos);
}

// The scan reads every module's name and firmware; list shows them without asking again.
TEST_F(CliTest, ListAsksTheModulesNothingBeyondTheScan) {
    auto& first = addVcpModule(1);
    auto& second = addVcpModule(7, eightChannels());
    const TessaroResult run = runTessaro({"list", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(project(csvRecords(run.out), {"port", "name", "channels"}),
              (Records{{{"port", "COM1"}, {"name", "TQM-5502AI"}, {"channels", "2"}},
                       {{"port", "COM7"}, {"name", "TQM-5508AI"}, {"channels", "8"}}}));
    for (const sim::ModuleSimulator* module : {&first, &second})
        EXPECT_EQ(module->received(), (std::vector<std::string>{"$01M\r", "$01F\r"}));
}

} // namespace
} // namespace tessaro::test
