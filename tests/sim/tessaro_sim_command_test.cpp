// The standalone tessaro-sim command: start-up lines, answers on its ports, clean exit on
// SIGTERM, and refusal of bad arguments.
#include "control_protocol.h"
#include "pty_client.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Passing environ to posix_spawn lets the child inherit TESSARO_PORT_DIR, which IsolatedDir sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessaro::test::linkText;
using tessaro::test::PtyClient;
using Clock = std::chrono::steady_clock;

// The command as a child process with its standard output and error on pipes, and with
// standard input on a pipe too when asked for.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args, bool pipeInput = false,
                        const char* program = TESSARO_SIM_PROGRAM) {
        // O_CLOEXEC keeps the parent's pipe ends out of the child. dup2 onto 0, 1 and 2 gives the
        // child inheritable copies.
        int out[2], err[2], in[2] = {-1, -1};
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || (pipeInput && pipe2(in, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (pipeInput)
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        // argv[0] is the program path. The const_cast only matches posix_spawn's signature.
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (pipeInput) {
            ::close(in[0]);
            in_ = in[1];
        }
        out_ = out[0];
        err_ = err[0];
        if (rc != 0)
            throw std::runtime_error("posix_spawn failed");
    }

    // A child still running is killed and reaped. wait() sets pid_ to -1, so a process already
    // reaped is not signalled.
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeInput();
        ::close(out_);
        ::close(err_);
    }

    // Writes a line to standard input and returns the next line of standard output.
    std::string command(const std::string& line, std::chrono::milliseconds timeout = 10s) {
        // Output accumulates in stdout_ across calls, and consumed_ marks what was already
        // returned. Placeholder strings on failure show up in EXPECT_EQ messages.
        const std::string text = line + "\n";
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "<write failed>";
        const auto deadline = Clock::now() + timeout;
        size_t end;
        while ((end = stdout_.find('\n', consumed_)) == std::string::npos) {
            // Rounding up keeps a fraction of a millisecond left from becoming a zero wait.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !readSome(out_, stdout_, left))
                return "<no answer>";
        }
        const std::string answer = stdout_.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        return answer;
    }

    void closeInput() {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
    }

    // Standard output up to and including the line "ready", or up to the time limit.
    std::string readUntilReady(std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        // "ready" must be a whole line, either first in the output or after a newline. On timeout
        // or end of file, everything read so far is returned.
        while (stdout_.find("ready\n") != 0 && stdout_.find("\nready\n") == std::string::npos) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !readSome(out_, stdout_, left))
                break;
        }
        consumed_ = stdout_.size();
        return stdout_;
    }

    // Signals the process (by its own id) and returns its exit status with standard error.
    int stop(int signal) {
        ::kill(pid_, signal);
        return wait();
    }

    int wait() {
        // Standard error is drained until end of file or 10 s of silence before waitpid, so a
        // child blocked on a full pipe can still exit. A signal death maps to 128 + signal number.
        while (readSome(err_, stderr_, 10s)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& errors() const { return stderr_; }

private:
    // Returns false on timeout, poll failure, end of file or read error. Each call reads at most
    // 512 bytes.
    static bool readSome(int fd, std::string& into, std::chrono::milliseconds timeout) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    size_t consumed_ = 0; // of stdout_, by readUntilReady and command
    std::string stderr_;
};

// tessaro-sim --send SOCKET WORDS...: its exit status and what it printed.
std::pair<int, std::string> send(const std::string& socket, const std::vector<std::string>& words) {
    std::vector<std::string> args = {"--send", socket};
    args.insert(args.end(), words.begin(), words.end());
    SimProcess sender(args);
    const std::string out = sender.readUntilReady(10s); // everything, as it never says ready
    const int status = sender.wait();
    return {status, out};
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Each call opens a fresh client, so every exchange is a new open of the port.
std::string exchange(const fs::path& port, const std::string& command) {
    PtyClient client(port.string());
    client.send(command);
    return client.readLine(5s);
}

// Options after a --port apply to that port: COM3 gets the name and alias, COM4 the firmware,
// codes and values. The nested --dir is created. Standard output gives one "ready PORT -> target"
// line per port, then "ready".
TEST(TessaroSimCommand, RunsModulesUntilTerminated) {
    tessaro::test::IsolatedDir dir;
    fs::path ports = fs::path(dir.path()) / "made" / "here";
    SimProcess sim({"--dir", ports.string(),
                    "--port", "COM3", "--alias", "ttyVCP3", "--name", "TQM-5508AI",
                    "--port", "COM4", "--firmware", "2.10", "--codes", "07,0C", "--values", "+1,-2",
                    "--delay-ms", "5"});
    std::string out = sim.readUntilReady(10s);
    ASSERT_TRUE(out.ends_with("\nready\n")) << out << sim.errors();

    auto com3 = linkText(ports / "COM3");
    auto vcp3 = linkText(ports / "ttyVCP3");
    auto com4 = linkText(ports / "COM4");
    ASSERT_TRUE(vcp3 && com4);
    EXPECT_EQ(com3, "ttyVCP3");
    EXPECT_EQ(out, "ready COM3 -> " + *vcp3 + "\nready COM4 -> " + *com4 + "\nready\n");

    // Eight channels from the name, with the default codes and values.
    EXPECT_EQ(exchange(ports / "COM3", "$01M\r"), "!01TQM-5508AI\r");
    EXPECT_EQ(exchange(ports / "COM3", "$018C7\r"), "!01C7R0A\r");
    EXPECT_EQ(exchange(ports / "COM3", "#01\r"), ">+01.000+02.000+03.000+04.000+05.000+06.000+07.000+08.000\r");
    EXPECT_EQ(exchange(ports / "COM4", "$01F\r"), "!012.10\r");
    EXPECT_EQ(exchange(ports / "COM4", "$018C1\r"), "!01C1R0C\r");
    // Values given on the command line are sent as given, without reformatting.
    EXPECT_EQ(exchange(ports / "COM4", "#01\r"), ">+1-2\r");
    EXPECT_EQ(exchange(ports / "COM4", "#012\r"), "?01\r");

    // SIGTERM ends the process with status 0 after it removes every link it made.
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.errors();
    EXPECT_TRUE(fs::is_empty(ports));
}

TEST(TessaroSimCommand, TakesThePortDirectoryFromTheEnvironment) {
    tessaro::test::IsolatedDir dir; // sets TESSARO_PORT_DIR
    SimProcess sim({"--port", "COM9"});
    std::string out = sim.readUntilReady(10s);
    ASSERT_TRUE(out.ends_with("\nready\n")) << out << sim.errors();
    EXPECT_EQ(exchange(fs::path(dir.portDir()) / "COM9", "#011\r"), ">+02.000\r");
    // SIGINT ends it with status 0 as well.
    EXPECT_EQ(sim.stop(SIGINT), 0) << sim.errors();
    EXPECT_TRUE(fs::is_empty(dir.portDir()));
}

TEST(TessaroSimCommand, RefusesBadArguments) {
    tessaro::test::IsolatedDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message; // part of the error text
    };
    const Case cases[] = {
        {{}, "--port"},
        {{"--name", "TQM-5502AI", "--port", "COM3"}, "must follow the --port"},
        {{"--port"}, "needs a value"},
        {{"--port", "COM3", "--speed", "9600"}, "unknown option --speed"},
        {{"--port", "COM3", "--delay-ms", "-3"}, "--delay-ms"},
        {{"--port", "COM3", "--delay-ms", "10x"}, "--delay-ms"},
        {{"--port", "COM3", "--codes", "0A,0B", "--values", "+1"}, "entries"},
        {{"--port", "COM3", "--codes", "0A,,0B"}, "empty entry"},
        {{"--port", "COM3", "--name", "TQM-550XAI"}, "channel count"},
        {{"--port", "a/COM3"}, "plain file name"},
        {{"--port", "COM3", "--port", "COM3"}, "twice"},
        {{"--dir", "/etc/passwd/ports", "--port", "COM3"}, "/etc/passwd/ports"},
        {{"--port", "COM3", "--motion", "wobble"}, "KIND[:AMPLITUDE[:PERIOD]]"},
        {{"--port", "COM3", "--motion", "sine:x"}, "amplitude"},
        {{"--port", "COM3", "--motion", "sine:1:0"}, "period"},
        {{"--port", "COM3", "--motion", "sine:1:2:3"}, "KIND[:AMPLITUDE[:PERIOD]]"},
        {{"--port", "COM3", "--motion", "ramp,ramp,ramp"}, "3 entries for 2 channels"},
        {{"--port", "COM3", "--values", "+1,high", "--motion", "noise"}, "channel 1's value \"high\""},
        {{"--port", "COM3", "--seed", "-1"}, "--seed"},
        {{"--control", "", "--port", "COM3"}, "--control"},
        {{"--control", std::string(200, 's'), "--port", "COM3"}, "too long"},
        {{"--send", "/nonexistent/socket"}, "needs a socket and a command"},
    };
    // Each case must exit with a nonzero status and name its problem on standard error. Afterwards
    // the port directory must still be empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        SimProcess sim(c.args);
        EXPECT_NE(sim.wait(), 0);
        EXPECT_NE(sim.errors().find(c.message), std::string::npos) << sim.errors();
    }
    EXPECT_TRUE(fs::is_empty(dir.portDir()));
}

TEST(TessaroSimCommand, MovesValuesAsAsked) {
    tessaro::test::IsolatedDir dir;
    SimProcess sim({"--port", "COM3", "--name", "TQM-5508AI", "--values", "+5,+1,+1,+1,+1,+1,+1,+1",
                    "--motion", "ramp:100000:100,noise:3,steady,sine:2:60,steady,steady,steady,steady"});
    ASSERT_TRUE(sim.readUntilReady(10s).ends_with("ready\n")) << sim.errors();
    const fs::path port = fs::path(dir.portDir()) / "COM3";
    std::string previousRamp;
    std::set<std::string> noise;
    for (int i = 0; i < 4; ++i) {
        PtyClient client(port.string());
        client.send("#01\r");
        const std::string all = client.readLine(5s);
        // Steady channels keep their text as given ("+1").
        const std::regex eight(R"(>([+-]\d{2,}\.\d{3})([+-]\d{2}\.\d{3})\+1([+-]\d{2}\.\d{3})(\+1){4}\r)");
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(all, parts, eight)) << all;
        // The ramp starts at the value given and rises; the noise stays within 3 of +1.
        EXPECT_GE(std::stod(parts[1]), 5.0);
        if (!previousRamp.empty()) {
            EXPECT_GT(std::stod(parts[1]), std::stod(previousRamp));
        }
        previousRamp = parts[1];
        EXPECT_LE(std::abs(std::stod(parts[2]) - 1.0), 3.0);
        noise.insert(parts[2]);
        // The sine has amplitude 2 about +1.
        EXPECT_LE(std::abs(std::stod(parts[3]) - 1.0), 2.0);
    }
    EXPECT_GE(noise.size(), 3u);
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.errors();
}

TEST(TessaroSimCommand, UnplugsAndReplugsOnOrdersFromStandardInput) {
    tessaro::test::IsolatedDir dir;
    // "--control -" takes orders from standard input and answers each with one line on standard
    // output.
    SimProcess sim({"--control", "-", "--port", "COM3", "--alias", "ttyVCP3", "--port", "COM4"}, true);
    ASSERT_TRUE(sim.readUntilReady(10s).ends_with("ready\n")) << sim.errors();
    const fs::path com3 = fs::path(dir.portDir()) / "COM3";
    const fs::path vcp3 = fs::path(dir.portDir()) / "ttyVCP3";
    auto client = std::make_unique<PtyClient>(com3.string());
    client->send("$01M\r");
    ASSERT_EQ(client->readLine(5s), "!01TQM-5502AI\r");

    EXPECT_EQ(sim.command("unplug COM3"), "ok");
    EXPECT_FALSE(present(com3));
    EXPECT_FALSE(present(vcp3));
    EXPECT_TRUE(client->waitEvents(5s) & POLLHUP);
    EXPECT_EQ(sim.command("state COM3"), "ok out");
    EXPECT_EQ(sim.command("state COM4"), "ok in");
    // Unplugging a port already out is still answered "ok".
    EXPECT_EQ(sim.command("unplug COM3"), "ok");

    EXPECT_EQ(sim.command("replug COM3"), "ok");
    EXPECT_EQ(linkText(com3), "ttyVCP3");
    EXPECT_EQ(exchange(com3, "$01F\r"), "!011.00\r");
    EXPECT_EQ(sim.command("state COM3"), "ok in");
    // The count includes the "$01M" sent before the unplug, so it survives unplug and replug.
    EXPECT_EQ(sim.command("count COM3"), "ok 2");

    struct Case {
        std::string line;
        std::string answer;
    } const refused[] = {
        {"unplug COM9", "error no module on COM9"},
        {"unplug", "error unplug takes one port"},
        {"replug COM3 COM4", "error replug takes one port"},
        {"explode COM3", "error unknown command \"explode\" (unplug, replug, state, count)"},
        {"", "error empty command"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(sim.command(c.line), c.answer) << c.line;
    EXPECT_EQ(exchange(com3, "#011\r"), ">+02.000\r"); // nothing of that touched the module

    // The end of the orders is the end of the simulator, links and all.
    client.reset();
    // Closing standard input ends the order stream; the simulator must then exit 0 and remove its
    // links.
    sim.closeInput();
    EXPECT_EQ(sim.wait(), 0) << sim.errors();
    EXPECT_TRUE(fs::is_empty(dir.portDir()));
}

TEST(TessaroSimCommand, TakesOrdersOnASocketFromSend) {
    tessaro::test::IsolatedDir dir;
    const std::string socket = dir.path() + "/sim.sock";
    SimProcess sim({"--control", socket, "--port", "COM3"});
    ASSERT_TRUE(sim.readUntilReady(10s).ends_with("ready\n")) << sim.errors();
    const fs::path com3 = fs::path(dir.portDir()) / "COM3";

    // --send prints the answer line and exits with status 0 for "ok" and 1 for "error".
    EXPECT_EQ(send(socket, {"unplug", "COM3"}), std::make_pair(0, std::string("ok\n")));
    EXPECT_FALSE(present(com3));
    EXPECT_EQ(send(socket, {"state", "COM3"}), std::make_pair(0, std::string("ok out\n")));
    EXPECT_EQ(send(socket, {"replug", "COM3"}), std::make_pair(0, std::string("ok\n")));
    EXPECT_EQ(exchange(com3, "$01M\r"), "!01TQM-5502AI\r");
    EXPECT_EQ(send(socket, {"replug", "COM5"}), std::make_pair(1, std::string("error no module on COM5\n")));

    // A second simulator on the same socket is refused; the first keeps it.
    SimProcess second({"--control", socket, "--port", "COM6"});
    // The second simulator exits 1 while the first keeps answering, as the count below shows.
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.errors().find("another simulator listens at"), std::string::npos) << second.errors();
    EXPECT_EQ(send(socket, {"count", "COM3"}), std::make_pair(0, std::string("ok 1\n")));

    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.errors();
    // Stopping removes the socket file. A later --send then exits 1 and prints nothing.
    EXPECT_FALSE(present(socket));
    const auto [status, out] = send(socket, {"state", "COM3"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
}

// The control bridge for the Windows tests: modules unplugged and plugged back in over TCP.
TEST(TessaroSimControl, UnplugsAndReplugsAModuleOfASession) {
    tessaro::test::IsolatedDir dir;
    const std::string portFile = dir.path() + "/control.port";
    SimProcess server({"--port-file", portFile}, false, TESSARO_SIM_CONTROL_PROGRAM);
    // The port file appears, whole, once the server listens.
    const auto deadline = Clock::now() + 10s;
    // The server starts in the background, so the test polls for the port file for up to 10 s.
    while (!fs::exists(portFile) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    int port = 0;
    ASSERT_TRUE(std::ifstream(portFile) >> port) << server.errors();

    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Bytes after the first newline stay in pending for the next ask.
    std::string pending;
    auto ask = [&](const std::string& line) {
        const std::string text = line + "\n";
        if (::write(sock, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return std::string("<write failed>");
        while (pending.find('\n') == std::string::npos) {
            char chunk[512];
            pollfd waiter{sock, POLLIN, 0};
            ssize_t n = 0;
            if (::poll(&waiter, 1, 10000) <= 0 || (n = ::read(sock, chunk, sizeof chunk)) <= 0)
                return std::string("<no answer>");
            pending.append(chunk, static_cast<size_t>(n));
        }
        const std::string answer = pending.substr(0, pending.find('\n'));
        pending.erase(0, pending.find('\n') + 1);
        return answer;
    };
    using tessaro::sim::control::encode;
    using tessaro::sim::control::encodeList;
    // The "hello" reply carries the server's port directory after "ok ".
    const std::string hello = ask("hello");
    ASSERT_TRUE(hello.starts_with("ok ")) << hello;
    const fs::path ports = hello.substr(3);
    const std::string made = ask("module " + encode("COM3") + " - " + encode("TQM-5502AI") + " " + encode("1.00") + " " +
                                 encodeList({"0A", "0B"}) + " " + encodeList({"+1", "+2"}) + " 0");
    // "ok 1" gives the module's number, which every later order uses.
    ASSERT_TRUE(made.starts_with("ok 1 ")) << made;

    EXPECT_EQ(ask("unplug 1"), "ok");
    EXPECT_FALSE(present(ports / "COM3"));
    EXPECT_EQ(ask("plugged 1"), "ok 0");
    const std::string replugged = ask("replug 1");
    // Replug answers with the new terminal. Without an alias, COM3 points straight at it.
    ASSERT_TRUE(replugged.starts_with("ok /dev/pts/")) << replugged;
    EXPECT_EQ(linkText(ports / "COM3"), replugged.substr(3));
    EXPECT_EQ(ask("plugged 1"), "ok 1");
    EXPECT_EQ(ask("motion 1 0 2 5 1 60 1"), "ok"); // a sine about 5 with a peak of 1
    const std::string value = exchange(ports / "COM3", "#010\r");
    EXPECT_TRUE(std::regex_match(value, std::regex(R"(>\+0[4-6]\.\d{3}\r)"))) << value;
    // Only the one exchange above counts, since the module was made.
    EXPECT_EQ(ask("count 1"), "ok 1");
    EXPECT_TRUE(ask("motion 1 0 2 5 1 0 1").starts_with("error ")); // a period of 0
    ::close(sock);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errors();
}

} // namespace
