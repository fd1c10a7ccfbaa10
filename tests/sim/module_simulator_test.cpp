// The simulator seen from a client of its port: exact reply bytes, recorded commands, links,
// faults. Time limits are generous upper bounds (tests share a loaded machine); lower bounds
// are exact, since the simulator cannot answer before the command was sent.
#include "module_simulator.h"
#include "pty_client.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>

#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using tessaro::sim::Fault;
using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;
using tessaro::test::PtyClient;
using tessaro::test::linkText;
using Clock = std::chrono::steady_clock;

// The two limits are handed to readLine and collect. Waiting only kSilence where nothing must come
// keeps a NoReply case at half a second instead of five.
constexpr auto kPatience = 5000ms; // for something that must arrive
constexpr auto kSilence = 500ms;   // for something that must not

// A dangling link counts as present, because symlink_status inspects the link itself rather than
// its target. The error_code overload keeps a missing path from throwing.
bool isPresent(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Baseline module for most tests: channel 0 reads +01.000 with range code 0A, channel 1 reads
// -02.500 with 0B. Expected replies such as ">+01.000-02.500\r" follow directly from these fields.
ModuleConfig twoChannels() {
    ModuleConfig config;
    config.name = "TQM-5502AI";
    config.firmware = "1.00";
    config.rangeCodes = {"0A", "0B"};
    config.values = {"+01.000", "-02.500"};
    return config;
}

// Both sim and client are null until start() runs, so every test calls start (or builds its own
// simulator) before ask. Members are destroyed in reverse order: client, then sim, then dir. The
// terminal is closed and the simulator's links removed before the isolated directory goes away.
class SimulatorTest : public ::testing::Test {
protected:
    void start(ModuleConfig config = twoChannels(), std::string alias = "") {
        // Every fixture simulator is named COM3 in the isolated port directory. The client opens
        // that link path rather than the pseudo-terminal directly, so each test also exercises the
        // link.
        sim = std::make_unique<ModuleSimulator>(std::move(config), dir.portDir(), "COM3", std::move(alias));
        client = std::make_unique<PtyClient>(sim->portPath());
    }

    // One exchange: the command, then the reply line.
    std::string ask(const std::string& command) {
        client->send(command);
        // readLine stops at the first CR and gives an empty string if nothing arrives in
        // kPatience. A missing reply shows as a mismatch rather than a hang, and bytes after the
        // CR stay queued for the next read.
        return client->readLine(kPatience);
    }

    tessaro::test::IsolatedDir dir;
    std::unique_ptr<ModuleSimulator> sim;
    std::unique_ptr<PtyClient> client;
};

// Replies follow one pattern. "$01M" gives "!01" plus the name. "$018Cn" gives "!01CnR" plus
// channel n's code. "#01n" gives ">" plus value n, and "#01" joins all values. Anything the module
// rejects gets "?01".
TEST_F(SimulatorTest, AnswersEveryCommandWithItsReplyBytes) {
    start();
    struct Case {
        std::string command;
        std::string reply;
    };
    const Case cases[] = {
        {"$01M\r", "!01TQM-5502AI\r"},
        {"$01F\r", "!011.00\r"},
        {"$018C0\r", "!01C0R0A\r"},
        {"$018C1\r", "!01C1R0B\r"},
        {"$018C2\r", "?01\r"},      // not a configured channel
        {"$018C\r", "?01\r"},       // no channel
        {"#010\r", ">+01.000\r"},
        {"#011\r", ">-02.500\r"},
        {"#01\r", ">+01.000-02.500\r"},
        {"#012\r", "?01\r"},
        {"#01x\r", "?01\r"},
        {"$017C2R0A\r", "?01\r"},   // set on a channel that does not exist
        {"$017C1R\r", "?01\r"},     // set without a code
        {"$02M\r", "?01\r"},        // another address
        {"$01MX\r", "?01\r"},
        {"\r", "?01\r"},
        {"$0\n1\0M\r"s, "!01TQM-5502AI\r"}, // line feeds and NULs do not count
    };
    // All cases share one client and simulator in order, so a case leaving stray bytes would shift
    // every later reply. PrintToString shows CR and NUL escaped in the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        EXPECT_EQ(ask(c.command), c.reply);
    }
    // Nothing beyond the one line per command.
    EXPECT_EQ(client->collect(200ms, 200ms), "");
}

// Port commands and the test's own setters share one state: a code set over the port is read back
// by rangeCode, and setRangeCode/setValue change what the port replies. Indices outside 0..1,
// negative ones included, throw out_of_range.
TEST_F(SimulatorTest, SetRangeCodeIsReadBackAndVisibleToTheTest) {
    start();
    EXPECT_EQ(ask("$017C1R0C\r"), "!01\r");
    EXPECT_EQ(ask("$018C1\r"), "!01C1R0C\r");
    EXPECT_EQ(sim->rangeCode(1), "0C");
    EXPECT_EQ(sim->rangeCode(0), "0A");

    sim->setRangeCode(0, "FF");
    sim->setValue(1, "+09.999");
    EXPECT_EQ(ask("$018C0\r"), "!01C0RFF\r");
    EXPECT_EQ(ask("#01\r"), ">+01.000+09.999\r");

    EXPECT_THROW(sim->rangeCode(2), std::out_of_range);
    EXPECT_THROW(sim->setValue(-1, "x"), std::out_of_range);
}

// Commands are split at CR, not at write boundaries. "$01M\r#010\r$01" yields two complete lines
// and holds "$01" until "F\r" completes the third.
TEST_F(SimulatorTest, RecordsCommandLinesInOrder) {
    start();
    // Two commands in one write, then one split over two writes.
    client->send("$01M\r#010\r$01");
    // Waiting for two before the next write makes sure the trailing "$01" is already buffered in
    // the simulator. That way the test really covers a line split across writes.
    ASSERT_TRUE(sim->waitForCommands(2, kPatience));
    client->send("F\r");
    ASSERT_TRUE(sim->waitForCommands(3, kPatience));
    EXPECT_EQ(sim->received(), (std::vector<std::string>{"$01M\r", "#010\r", "$01F\r"}));

    // clearReceived also resets what waitForCommands compares against. A wait for one command
    // therefore times out until a new command arrives.
    sim->clearReceived();
    EXPECT_TRUE(sim->received().empty());
    EXPECT_FALSE(sim->waitForCommands(1, 100ms));
    client->send("#01\r");
    ASSERT_TRUE(sim->waitForCommands(1, kPatience));
    EXPECT_EQ(sim->received(), std::vector<std::string>{"#01\r"});
}

TEST_F(SimulatorTest, WaitsReplyDelayBeforeAnswering) {
    ModuleConfig config = twoChannels();
    config.replyDelay = 250ms;
    start(config);
    auto sent = Clock::now();
    EXPECT_EQ(ask("$01F\r"), "!011.00\r");
    // Only the lower bound is checked here; the upper bound is ask's kPatience.
    EXPECT_GE(Clock::now() - sent, 250ms);
}

// With an alias the port is a two-hop chain: COM3 names "ttyVCP3" relatively, resolved inside the
// port directory, and the alias points at /dev/pts/N. After teardown neither link is left,
// dangling or not.
TEST_F(SimulatorTest, LinksThroughAliasAndRemovesTheLinks) {
    start(twoChannels(), "ttyVCP3");
    fs::path com = fs::path(dir.portDir()) / "COM3";
    fs::path alias = fs::path(dir.portDir()) / "ttyVCP3";
    EXPECT_EQ(sim->portPath(), com.string());
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    EXPECT_EQ(sim->slavePath().rfind("/dev/pts/", 0), 0u) << sim->slavePath();
    EXPECT_EQ(linkText(com), "ttyVCP3"); // relative: the first hop names the alias
    EXPECT_EQ(linkText(alias), sim->slavePath());
    EXPECT_EQ(ask("$01M\r"), "!01TQM-5502AI\r");

    client.reset();
    sim.reset();
    EXPECT_FALSE(isPresent(com));
    EXPECT_FALSE(isPresent(alias));
}

// The port directory two levels below dir.path() does not exist beforehand; constructing the
// simulator creates it. The local sim shadows the fixture member, and the inner scope closes the
// client before sim.reset().
TEST_F(SimulatorTest, LinksDirectlyWithoutAliasAndCreatesTheDirectory) {
    fs::path portDir = fs::path(dir.path()) / "new" / "ports";
    auto sim = std::make_unique<ModuleSimulator>(twoChannels(), portDir.string(), "COM12");
    EXPECT_EQ(linkText(portDir / "COM12"), sim->slavePath());
    {
        PtyClient client(sim->portPath());
        client.send("$01F\r");
        EXPECT_EQ(client.readLine(kPatience), "!011.00\r");
    }
    sim.reset();
    EXPECT_FALSE(isPresent(portDir / "COM12"));
}

// An existing symlink at the port name is overwritten even when its target is gone. A regular file
// is left untouched and construction throws system_error.
TEST_F(SimulatorTest, ReplacesAStaleLinkButNotAFile) {
    fs::path com = fs::path(dir.portDir()) / "COM3";
    fs::create_symlink("/dev/pts/nothing", com);
    start();
    EXPECT_EQ(linkText(com), sim->slavePath());

    std::ofstream(fs::path(dir.portDir()) / "COM4") << "a file";
    EXPECT_THROW(ModuleSimulator(twoChannels(), dir.portDir(), "COM4"), std::system_error);
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir.portDir()) / "COM4"));
}

// The link at COM3 is swapped for one to /dev/null while the simulator runs. Destroying the
// simulator must not remove a link that no longer points at its terminal.
TEST_F(SimulatorTest, LeavesALinkThatWasTakenOver) {
    start();
    fs::path com = fs::path(dir.portDir()) / "COM3";
    fs::remove(com);
    fs::create_symlink("/dev/null", com);
    client.reset();
    sim.reset();
    EXPECT_EQ(linkText(com), "/dev/null");
}

// Fewer values than range codes, and a port name containing a slash, both throw invalid_argument.
// The last check shows no link was created before the throw.
TEST_F(SimulatorTest, RefusesInconsistentConfiguration) {
    ModuleConfig config = twoChannels();
    config.values.pop_back();
    EXPECT_THROW(ModuleSimulator(config, dir.portDir(), "COM3"), std::invalid_argument);
    EXPECT_THROW(ModuleSimulator(twoChannels(), dir.portDir(), "sub/COM3"), std::invalid_argument);
    EXPECT_FALSE(isPresent(fs::path(dir.portDir()) / "COM3"));
}

// Faults whose effect is visible in the bytes of one exchange; the fault is set for one
// command, so the following command is answered normally again.
TEST_F(SimulatorTest, FaultChangesTheReplyOfOneCommand) {
    start();
    struct Case {
        const char* label;
        Fault fault;
        std::string bytes; // everything the faulted command brings
    };
    // NoReply expects no bytes at all, so collect gets kSilence as its first limit. Waiting
    // kPatience for something that must not come would only slow the test.
    const Case cases[] = {
        {"NoReply", Fault::NoReply, ""},
        {"WrongFirstChar", Fault::WrongFirstChar, "?01TQM-5502AI\r"},
        {"NoCarriageReturn", Fault::NoCarriageReturn, "!01TQM-5502AI"},
        {"NoiseBeforeReply", Fault::NoiseBeforeReply, "!01TQM-5502AI\r~noise~\r"},
        {"None", Fault::None, "!01TQM-5502AI\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim->setFault(c.fault, 1);
        client->send("$01M\r");
        EXPECT_EQ(client->collect(c.bytes.empty() ? kSilence : kPatience, 300ms), c.bytes);
        // The normal exchange after each faulted one shows that a count of 1 covers exactly one
        // command. The size check counts two commands per case, 2 × 5 = 10, so the unanswered
        // NoReply command is recorded too.
        EXPECT_EQ(ask("$01F\r"), "!011.00\r");
    }
    EXPECT_EQ(sim->received().size(), 2 * std::size(cases));
}

// The noise comes after the reply's CR, so it is read as a separate line and stays queued until
// the next read.
TEST_F(SimulatorTest, NoiseWaitsAsAStaleLineBetweenTwoReplies) {
    start();
    sim->setFault(Fault::NoiseBeforeReply, 1);
    // A reader that stops at the CR gets the reply alone; the noise is next in line.
    EXPECT_EQ(ask("$01M\r"), "!01TQM-5502AI\r");
    EXPECT_EQ(client->readLine(kPatience), "~noise~\r");
    EXPECT_EQ(ask("$01F\r"), "!011.00\r");
}

// The whole 300 bytes, including the single CR, come back from one readLine, starting with '!'.
// The next command is answered normally because the count was 1.
TEST_F(SimulatorTest, LongLineIsThreeHundredBytesWithOneFinalCarriageReturn) {
    start();
    sim->setFault(Fault::LongLine, 1);
    std::string line = ask("#010\r");
    ASSERT_EQ(line.size(), 300u);
    EXPECT_EQ(line.front(), '!');
    EXPECT_EQ(line.back(), '\r');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), 1);
    EXPECT_EQ(ask("#010\r"), ">+01.000\r");
}

// readLine(200ms) must come back empty, and the elapsed check shows the reply arrives at least 300
// ms after the command, 100 ms past the window.
TEST_F(SimulatorTest, LateReplyMissesAWindowOf200Milliseconds) {
    start();
    sim->setFault(Fault::LateReply, 1);
    auto sent = Clock::now();
    client->send("$01M\r");
    EXPECT_EQ(client->readLine(200ms), "");
    EXPECT_EQ(client->readLine(kPatience), "!01TQM-5502AI\r");
    EXPECT_GE(Clock::now() - sent, 300ms);
    EXPECT_EQ(ask("$01F\r"), "!011.00\r");
}

// A count of 0 sets no fault, n lasts n commands, and a negative count lasts until setFault(None).
// The -1 case checks five faulty replies and then clears the fault.
TEST_F(SimulatorTest, FaultLastsForItsCountOrUntilCleared) {
    start();
    struct Case {
        int count;
        int faulty; // replies that start with '?' before the normal ones return
    };
    const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {-1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // One simulator carries over between cases. Each case ends on a normal reply, so no fault
        // is left pending for the next case.
        sim->setFault(Fault::WrongFirstChar, c.count);
        for (int i = 0; i < c.faulty; ++i)
            EXPECT_EQ(ask("$01F\r"), "?011.00\r");
        if (c.count < 0)
            sim->setFault(Fault::None);
        EXPECT_EQ(ask("$01F\r"), "!011.00\r");
    }
}

// setNextReply's bytes go out exactly as given, with no CR added, and take the place of the
// faulted reply. The fault's count is not used up by that command, so the second "$01M" still gets
// the '?'.
TEST_F(SimulatorTest, NextReplyIsSentVerbatimOnceAndKeepsTheFaultForLater) {
    start();
    sim->setFault(Fault::WrongFirstChar, 1);
    sim->setNextReply("!01XYZ");
    client->send("$01M\r");
    EXPECT_EQ(client->collect(kPatience, 300ms), "!01XYZ");
    EXPECT_EQ(ask("$01M\r"), "?01TQM-5502AI\r");
    EXPECT_EQ(ask("$01M\r"), "!01TQM-5502AI\r");
}

// On the faulted command the simulator records it, removes both links and closes its side of the
// terminal. The client then sees POLLHUP, and its writes fail with EIO.
TEST_F(SimulatorTest, HangUpRemovesThePortAndHangsUpTheClient) {
    start(twoChannels(), "ttyVCP3");
    ASSERT_EQ(ask("$01M\r"), "!01TQM-5502AI\r");
    sim->setFault(Fault::HangUp, 1);
    client->send("$01F\r");
    // Once the command is recorded, the hang-up is complete.
    ASSERT_TRUE(sim->waitForCommands(2, kPatience));
    EXPECT_EQ(sim->received().back(), "$01F\r");
    EXPECT_FALSE(isPresent(sim->portPath()));
    EXPECT_FALSE(isPresent(fs::path(dir.portDir()) / "ttyVCP3"));

    EXPECT_TRUE(client->waitEvents(kPatience) & POLLHUP);
    // errno is reset first so that only this write can produce the EIO.
    errno = 0;
    EXPECT_EQ(::write(client->fd(), "$01M\r", 5), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(client->collect(200ms, 200ms), "");
    sim.reset(); // must be clean after the hang-up
}

// The range code set before unplugging (0C) is still there after replug. Unplug and replug each do
// nothing when the module is already in that state.
TEST_F(SimulatorTest, UnplugHangsUpTheClientAndReplugAnswersOnAFreshTerminal) {
    start(twoChannels(), "ttyVCP3");
    const fs::path alias = fs::path(dir.portDir()) / "ttyVCP3";
    ASSERT_EQ(ask("$017C1R0C\r"), "!01\r");
    EXPECT_TRUE(sim->plugged());

    sim->unplug();
    EXPECT_FALSE(sim->plugged());
    EXPECT_FALSE(isPresent(sim->portPath()));
    EXPECT_FALSE(isPresent(alias));
    EXPECT_TRUE(client->waitEvents(kPatience) & POLLHUP);
    errno = 0;
    EXPECT_EQ(::write(client->fd(), "$01M\r", 5), -1);
    EXPECT_EQ(errno, EIO);
    char byte = 0;
    // A read on the hung-up terminal returns 0, end of file, rather than blocking.
    EXPECT_EQ(::read(client->fd(), &byte, 1), 0);
    sim->unplug(); // out already: nothing more happens
    EXPECT_FALSE(sim->plugged());

    // Replug creates a new pseudo-terminal and relinks port and alias to it. The old client's
    // descriptor still refers to the closed one, so it stays hung up.
    sim->replug();
    EXPECT_TRUE(sim->plugged());
    EXPECT_EQ(linkText(sim->portPath()), "ttyVCP3");
    EXPECT_EQ(linkText(alias), sim->slavePath());
    // The old client stays hung up; a new one finds the module as it was left.
    EXPECT_TRUE(client->waitEvents(200ms) & POLLHUP);
    client = std::make_unique<PtyClient>(sim->portPath());
    EXPECT_EQ(ask("$018C1\r"), "!01C1R0C\r");
    EXPECT_EQ(ask("#01\r"), ">+01.000-02.500\r");
    const std::string secondTerminal = sim->slavePath();
    sim->replug(); // in already: the same terminal stays
    EXPECT_EQ(sim->slavePath(), secondTerminal);
    EXPECT_EQ(ask("$01M\r"), "!01TQM-5502AI\r");

    client.reset();
    sim.reset();
    EXPECT_TRUE(fs::is_empty(dir.portDir()));
}

// After a HangUp fault plugged() reports false, just as after unplug, and replug brings the module
// back the same way.
TEST_F(SimulatorTest, ReplugBringsBackAModuleThatHungUpOnAFault) {
    start();
    sim->setFault(Fault::HangUp, 1);
    client->send("$01M\r");
    ASSERT_TRUE(sim->waitForCommands(1, kPatience));
    EXPECT_FALSE(sim->plugged());
    EXPECT_FALSE(isPresent(sim->portPath()));
    sim->replug();
    client = std::make_unique<PtyClient>(sim->portPath());
    EXPECT_EQ(ask("$01F\r"), "!011.00\r");
    sim->unplug();
    sim.reset(); // clean after an unplug too
    EXPECT_TRUE(fs::is_empty(dir.portDir()));
}

TEST_F(SimulatorTest, MovingValuesChangeBetweenReadingsInTheModulesFormat) {
    start();
    // A ramp rising by 1000 per second reads higher at every exchange; noise within +-5 draws
    // a new value at every reading.
    sim->setMotion(0, {.kind = tessaro::sim::MotionKind::Ramp, .offset = 0, .amplitude = 100000, .period = 100});
    sim->setMotion(1, {.kind = tessaro::sim::MotionKind::Noise, .offset = 0, .amplitude = 5, .seed = 7});
    // Module format: a sign, at least two integer digits and exactly three decimals.
    const std::regex moduleValue(R"([+-]\d{2,}\.\d{3})");
    std::set<std::string> ramp, noise;
    double lastRamp = -1;
    for (int i = 0; i < 5; ++i) {
        const std::string all = ask("#01\r");
        // This reply is checked for format only, since both channels move between it and the
        // single-channel reads that follow.
        EXPECT_TRUE(std::regex_match(all, std::regex(R"(>([+-]\d{2,}\.\d{3}){2}\r)"))) << all;
        // substr(1) drops the '>'. stod stops parsing at the trailing CR.
        const std::string first = ask("#010\r").substr(1);
        const std::string second = ask("#011\r").substr(1);
        for (const std::string* text : {&first, &second}) {
            ASSERT_FALSE(text->empty());
            // The trailing CR is cut before the whole-string regex match.
            EXPECT_TRUE(std::regex_match(text->substr(0, text->size() - 1), moduleValue)) << *text;
        }
        const double rising = std::stod(first);
        EXPECT_GT(rising, lastRamp);
        lastRamp = rising;
        ramp.insert(first);
        noise.insert(second);
    }
    EXPECT_EQ(ramp.size(), 5u);
    // One repeat among five noise readings is tolerated.
    EXPECT_GE(noise.size(), 4u);

    // setValue gives channel 0 fixed text again, ending its ramp. A default Motion puts channel 1
    // back to its configured "-02.500".
    sim->setValue(0, "+07.000"); // fixed again
    sim->setMotion(1, {}); // steady: back to its own text
    EXPECT_EQ(ask("#01\r"), ">+07.000-02.500\r");
    // A sine with period 0 is refused. Channel 2 is refused even with an otherwise valid motion.
    EXPECT_THROW(sim->setMotion(0, {.kind = tessaro::sim::MotionKind::Sine, .period = 0}), std::invalid_argument);
    EXPECT_THROW(sim->setMotion(2, {.kind = tessaro::sim::MotionKind::Noise}), std::out_of_range);
}

// With recording off, no strings are kept but commands are still counted. waitForCommands works
// from that count, and clearReceived resets it to 0.
TEST_F(SimulatorTest, CountsCommandsItDoesNotRecord) {
    ModuleConfig config = twoChannels();
    config.recordCommands = false;
    start(config);
    EXPECT_EQ(ask("$01M\r"), "!01TQM-5502AI\r");
    EXPECT_EQ(ask("#01\r"), ">+01.000-02.500\r");
    EXPECT_TRUE(sim->waitForCommands(2, kPatience));
    EXPECT_EQ(sim->commandCount(), 2u);
    EXPECT_TRUE(sim->received().empty());
    sim->clearReceived();
    EXPECT_EQ(sim->commandCount(), 0u);
}

// Each simulator gets a distinct firmware ("1.0" to "1.31"), so a reply from the wrong port fails.
// All commands go out before any reply is read, so the simulators must serve at the same time.
TEST_F(SimulatorTest, ManySimulatorsRunSideBySide) {
    constexpr int count = 32;
    std::vector<std::unique_ptr<ModuleSimulator>> sims;
    std::vector<std::unique_ptr<PtyClient>> clients;
    for (int i = 0; i < count; ++i) {
        ModuleConfig config = twoChannels();
        config.firmware = "1." + std::to_string(i);
        sims.push_back(std::make_unique<ModuleSimulator>(config, dir.portDir(), "COM" + std::to_string(i + 1),
                                                         "ttyVCP" + std::to_string(i)));
        clients.push_back(std::make_unique<PtyClient>(sims.back()->portPath()));
    }
    for (auto& client : clients)
        client->send("$01F\r");
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(clients[i]->readLine(kPatience), "!011." + std::to_string(i) + "\r") << "COM" << i + 1;
    clients.clear();
    sims.clear();
    EXPECT_TRUE(fs::is_empty(dir.portDir()));
}

} // namespace
