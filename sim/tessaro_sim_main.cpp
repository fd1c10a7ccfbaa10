// tessaro-sim: simulated analog-input modules on pseudo-terminals, for working without
// hardware. Runs until SIGINT or SIGTERM, then removes its port links. Modules can be
// unplugged and plugged back in on order, from standard input or a Unix socket.
#include "module_simulator.h"
#include "motion.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;

const char* const kUsage = R"(Usage: tessaro-sim [--dir DIR] [--control -|SOCKET] --port COM3 [module options] [--port COM4 [module options]]...
   or: tessaro-sim --send SOCKET COMMAND...

Simulates analog-input modules on pseudo-terminals. Each module's slave terminal is linked
as DIR/<port> (through DIR/<alias> when --alias is given), so the library finds it with
TESSARO_PORT_DIR=DIR. Prints "ready <port> -> <terminal>" per module, then "ready", and runs
until SIGINT or SIGTERM; then it removes its links and exits.

Options:
  --dir DIR          port directory (default: $TESSARO_PORT_DIR, else /dev); created if missing
  --control -        read control commands (below) from standard input and answer each on
                     standard output; the end of standard input ends the simulator
  --control SOCKET   listen for control commands on a Unix socket made at SOCKET (removed at
                     exit); any number of clients, one answer line per command line
  --send SOCKET COMMAND...
                     send one control command to a running simulator, print its answer and
                     exit 0 when it is "ok", 1 otherwise
  --port NAME        starts a module linked as DIR/NAME (for example COM3); repeat --port for
                     more modules, each followed by its own options:
    --alias NAME       link DIR/<port> -> NAME -> terminal (for example ttyVCP3)
    --name TEXT        module name (default TQM-5502AI)
    --firmware TEXT    firmware version (default 1.00)
    --codes A,B,...    range code per channel (default 0A for every channel)
    --values A,B,...   value text per channel (default +01.000, +02.000, ...)
    --motion M,M,...   how each channel's value moves about its value: one entry per channel,
                       or one for all; each KIND[:AMPLITUDE[:PERIOD]] with KIND one of
                       steady (the default), ramp (rises by AMPLITUDE over PERIOD seconds,
                       then starts again), sine (AMPLITUDE is the peak) or noise (evenly
                       within +-AMPLITUDE on every reading); AMPLITUDE defaults to 1,
                       PERIOD to 60
    --seed N           the noise's seed (default: from the port name); the same seed gives
                       the same readings
    --delay-ms N       delay before each reply in milliseconds (default 0)
  -h, --help         show this text

Without --codes and --values the channel count is the digit before the name's final "AI"
(TQM-5508AI: 8 channels); with them it is their number of entries, which must agree.
Moving values are written as the module writes them: +01.250.

Each control command is one line and gets one line back: ok (with the answer, for state and
count), or error and the reason.

Control commands:
  unplug PORT        the module is pulled out as a USB adapter is: its links disappear and
                     its terminal hangs up (a program holding the port reads end of file
                     and fails to write)
  replug PORT        the module comes back on a fresh terminal under the same names
  state PORT         "ok in" or "ok out"
  count PORT         "ok N": how many commands the module has received

Examples:
  tessaro-sim --dir /tmp/ports --port COM3 --alias ttyVCP3 \
              --port COM4 --name TQM-5508AI --delay-ms 20

  tessaro-sim --dir /tmp/ports --control /tmp/sim.sock --port COM3 --motion sine:2:30,noise &

  tessaro-sim --send /tmp/sim.sock unplug COM3
)";

// A bad command line: main prints it with a hint at --help and exits with 2, where other failures
// exit with 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One --port and the options after it, as given; codes, values, motion and seed stay empty
// optionals when not given, so completeChannels and completeMotions can tell absent from given.
struct ModuleArgs {
    std::string port;
    std::string alias;
    ModuleConfig config;
    std::optional<std::vector<std::string>> codes;
    std::optional<std::vector<std::string>> values;
    std::optional<std::vector<std::string>> motion;
    std::optional<uint64_t> seed;
    // Left empty without --motion, so every channel then stays steady.
    std::vector<tessaro::sim::Motion> motions; // one per channel, complete after parsing
};

std::vector<std::string> splitList(const std::string& option, const std::string& text) {
    std::vector<std::string> items;
    if (text.empty())
        return items; // no channels at all
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty item, as in "a,,b" or "a,", fails the option; "a,b" gives two items.
        if (item.empty())
            throw UsageError(option + ": empty entry in \"" + text + "\"");
        items.push_back(item);
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // errno is cleared first, so ERANGE afterwards can only come from this strtod.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be used, and isfinite refuses "inf" and "nan", which strtod accepts.
    if (*end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

uint64_t parseSeed(const std::string& text) {
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoull takes "-1" and wraps it to the largest value, so a leading minus is refused here;
    // "12x" fails the length check.
    if (used == 0 || used != text.size() || text[0] == '-')
        throw UsageError("--seed: expected a whole number from 0, got \"" + text + "\"");
    return value;
}

// FNV-1a: each port's noise differs from the others' without a seed given.
uint64_t seedFromName(const std::string& name) {
    // The same port name gives the same seed on every run.
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

int parseDelay(const std::string& text) {
    size_t used = 0;
    long value = -1;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // A throw sets used to 0, which fails the length check except for an empty text; that one
    // keeps value at -1 and fails the range check.
    if (used != text.size() || value < 0 || value > 60000)
        throw UsageError("--delay-ms: expected milliseconds from 0 to 60000, got \"" + text + "\"");
    return static_cast<int>(value);
}

void checkName(const std::string& option, const std::string& name) {
    // The name becomes a link directly inside DIR, so a slash, "." and ".." are refused.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw UsageError(option + ": \"" + name + "\" is not a plain file name");
}

size_t channelsFromName(const std::string& name) {
    size_t n = name.size();
    // Only a single digit counts: "TQM-5508AI" has '8' at n - 3, so 8 channels, and "TQM-5516AI"
    // gives 6.
    if (n >= 3 && name.compare(n - 2, 2, "AI") == 0 && name[n - 3] >= '0' && name[n - 3] <= '9')
        return static_cast<size_t>(name[n - 3] - '0');
    throw UsageError("cannot tell the channel count from the name \"" + name +
                     "\" (no digit before a final \"AI\"); give --codes or --values");
}

void completeChannels(ModuleArgs& module) {
    ModuleConfig& config = module.config;
    // Two lists must agree in length; one alone sets the count.
    if (module.codes && module.values && module.codes->size() != module.values->size())
        throw UsageError(module.port + ": --codes has " + std::to_string(module.codes->size()) +
                         " entries but --values has " + std::to_string(module.values->size()));
    // Codes decide the count first, then values, then the name: "--values 1,2,3" alone gives 3
    // channels.
    size_t channels = module.codes    ? module.codes->size()
                      : module.values ? module.values->size()
                                      : channelsFromName(config.name);
    config.rangeCodes = module.codes ? *module.codes : std::vector<std::string>(channels, "0A");
    if (module.values) {
        config.values = *module.values;
    } else {
        config.values.clear();
        for (size_t i = 0; i < channels; ++i) {
            std::string number = std::to_string(i + 1);
            // Numbers under 10 get a leading zero, so index 2 gives "+03.000" and index 11 gives
            // "+12.000".
            config.values.push_back("+" + std::string(number.size() < 2 ? 1 : 0, '0') + number + ".000");
        }
    }
}

// One --motion entry, KIND[:AMPLITUDE[:PERIOD]], about the channel's value.
tessaro::sim::Motion parseMotion(const std::string& entry, const std::string& valueText, size_t channel, uint64_t seed) {
    using tessaro::sim::MotionKind;
    std::vector<std::string> parts;
    // Splitting keeps empty parts, so "sine:" and "ramp::30" give an empty amplitude that
    // parseNumber refuses.
    for (size_t start = 0;;) {
        const size_t colon = entry.find(':', start);
        parts.push_back(entry.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    const std::optional<MotionKind> kind = tessaro::sim::motionKindFromName(parts[0]);
    // "sine:2:30:5" has four parts and is refused like an unknown kind.
    if (!kind || parts.size() > 3)
        throw UsageError("--motion: \"" + entry + "\" is not KIND[:AMPLITUDE[:PERIOD]] with KIND steady, ramp, sine or noise");
    tessaro::sim::Motion motion;
    motion.kind = *kind;
    // Each channel adds its index to the module's seed, so channels sharing one noise entry still
    // read different sequences; the sum wraps on overflow as unsigned arithmetic does.
    motion.seed = seed + channel;
    if (parts.size() > 1) {
        const std::optional<double> amplitude = parseNumber(parts[1]);
        if (!amplitude)
            throw UsageError("--motion: the amplitude in \"" + entry + "\" is not a number");
        motion.amplitude = *amplitude;
    }
    if (parts.size() > 2) {
        const std::optional<double> period = parseNumber(parts[2]);
        // motionValue divides by the period for ramp and sine, so only periods above 0 pass.
        if (!period || *period <= 0)
            throw UsageError("--motion: the period in \"" + entry + "\" is not a number of seconds above 0");
        motion.period = *period;
    }
    // A steady channel keeps its text, which need not be a number; any other kind moves about the
    // value, so "+02.000" becomes offset 2.
    if (motion.kind != MotionKind::Steady) {
        const std::optional<double> offset = parseNumber(valueText);
        if (!offset)
            throw UsageError("--motion: channel " + std::to_string(channel) + "'s value \"" + valueText +
                             "\" is no number to move about");
        motion.offset = *offset;
    }
    return motion;
}

void completeMotions(ModuleArgs& module) {
    const size_t channels = module.config.values.size();
    if (!module.motion)
        return;
    const std::vector<std::string>& entries = *module.motion;
    // One entry applies to every channel: "noise" on a four-channel module gives four noise
    // motions with seeds seed to seed + 3.
    if (entries.size() != 1 && entries.size() != channels)
        throw UsageError(module.port + ": --motion has " + std::to_string(entries.size()) + " entries for " +
                         std::to_string(channels) + " channels (give one per channel, or one for all)");
    const uint64_t seed = module.seed ? *module.seed : seedFromName(module.port);
    for (size_t channel = 0; channel < channels; ++channel)
        module.motions.push_back(parseMotion(entries.size() == 1 ? entries[0] : entries[channel],
                                             module.config.values[channel], channel, seed));
}

struct Arguments {
    std::string dir;
    std::string control; // "-": standard input; else a socket path; empty: none
    std::vector<ModuleArgs> modules;
    bool help = false;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    const char* envDir = std::getenv("TESSARO_PORT_DIR");
    // An empty TESSARO_PORT_DIR counts as unset, so the default is /dev.
    args.dir = envDir && *envDir ? envDir : "/dev";
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Help returns at once, so options after it are neither checked nor needed.
        if (option == "-h" || option == "--help") {
            args.help = true;
            return args;
        }
        // Apart from help, every argument is an option followed by its value; a bare word is
        // refused.
        if (option.rfind("--", 0) != 0)
            throw UsageError("unexpected argument \"" + option + "\"");
        if (i + 1 >= argc)
            throw UsageError(option + " needs a value");
        std::string value = argv[++i];
        if (option == "--dir") {
            if (value.empty())
                throw UsageError("--dir needs a directory");
            args.dir = value;
            continue;
        }
        if (option == "--control") {
            if (value.empty())
                throw UsageError("--control needs - or a socket path");
            // sun_path must also hold the terminating NUL, so a path as long as the field is
            // already too long; "-" means standard input and has no such limit.
            if (value != "-" && value.size() >= sizeof(sockaddr_un{}.sun_path))
                throw UsageError("--control: the socket path \"" + value + "\" is too long for a Unix socket");
            args.control = value;
            continue;
        }
        if (option == "--port") {
            checkName(option, value);
            // Options up to the next --port belong to this module.
            args.modules.emplace_back().port = value;
            continue;
        }
        if (option != "--alias" && option != "--name" && option != "--firmware" && option != "--codes" &&
            option != "--values" && option != "--motion" && option != "--seed" && option != "--delay-ms")
            throw UsageError("unknown option " + option);
        // A module option before any --port has no module to apply to.
        if (args.modules.empty())
            throw UsageError(option + " must follow the --port of its module");
        ModuleArgs& module = args.modules.back();
        if (option == "--alias") {
            checkName(option, value);
            module.alias = value;
        } else if (option == "--name") {
            module.config.name = value;
        } else if (option == "--firmware") {
            module.config.firmware = value;
        } else if (option == "--codes") {
            module.codes = splitList(option, value);
        } else if (option == "--values") {
            module.values = splitList(option, value);
        } else if (option == "--motion") {
            module.motion = splitList(option, value);
        } else if (option == "--seed") {
            module.seed = parseSeed(value);
        } else {
            // The remaining option is --delay-ms, the last one the check above lets through.
            module.config.replyDelay = std::chrono::milliseconds(parseDelay(value));
        }
    }
    if (args.modules.empty())
        throw UsageError("no module: give at least one --port");
    std::set<std::string> names;
    for (ModuleArgs& module : args.modules) {
        completeChannels(module);
        // completeMotions reads the values completeChannels has just filled in, so this order is
        // needed.
        completeMotions(module);
        // Kept for days: count the commands, keep none.
        module.config.recordCommands = false;
        // Ports and aliases share one set, since both are links in the same directory; an empty
        // alias is skipped, and a name used as one module's port and another's alias is refused.
        for (const std::string* name : {&module.port, &module.alias}) {
            if (!name->empty() && !names.insert(*name).second)
                throw UsageError("the link name " + *name + " is given twice");
        }
    }
    return args;
}

// One control line, one answer line.
std::string answerCommand(const std::map<std::string, ModuleSimulator*>& modules, const std::string& line) {
    std::vector<std::string> words;
    // Words are split at spaces, tabs and carriage returns, so a line ending in "\r\n" still gives
    // a clean last word and runs of blanks between words are ignored.
    for (size_t start = 0; start < line.size();) {
        const size_t begin = line.find_first_not_of(" \t\r", start);
        if (begin == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t\r", begin);
        words.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        start = end == std::string::npos ? line.size() : end;
    }
    // A line of only blanks gets an answer too, keeping one answer per line.
    if (words.empty())
        return "error empty command";
    const std::string& verb = words[0];
    // The verb is checked before the port, so "foo COM3" reports the unknown command rather than
    // the module.
    if (verb != "unplug" && verb != "replug" && verb != "state" && verb != "count")
        return "error unknown command \"" + verb + "\" (unplug, replug, state, count)";
    if (words.size() != 2)
        return "error " + verb + " takes one port";
    const auto found = modules.find(words[1]);
    if (found == modules.end())
        return "error no module on " + words[1];
    ModuleSimulator& module = *found->second;
    // unplug and replug may throw; the message goes back as the error line instead of ending the
    // simulator.
    try {
        if (verb == "unplug")
            module.unplug();
        else if (verb == "replug")
            module.replug();
        else if (verb == "state")
            return module.plugged() ? "ok in" : "ok out";
        else
            return "ok " + std::to_string(module.commandCount());
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
    return "ok";
}

// A line longer than this is no command; its sender is cut off.
constexpr size_t kMaxControlLine = 4096;

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        // Standard output may be a pipe or a terminal, where send fails with ENOTSOCK and write is
        // used instead; SIGPIPE is ignored in main, so a reader that has gone only makes the write
        // fail.
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += static_cast<size_t>(w);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads what is there into buffer and hands out its complete lines; false at the end of the
// input, on a read error or an over-long line.
bool readLines(int fd, std::string& buffer, const std::function<void(const std::string&)>& onLine) {
    char chunk[1024];
    // One read per call, made after poll reported the descriptor readable.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    buffer.append(chunk, static_cast<size_t>(n));
    // Each complete line is answered in the order it came; a partial line stays in the buffer for
    // the next read.
    for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        onLine(line);
    }
    // What is left is a line still without its newline; more than kMaxControlLine bytes of it end
    // the input as an over-long line.
    return buffer.size() <= kMaxControlLine;
}

// The control socket; a socket left behind by a killed run is replaced, a live one is not.
int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // parseArguments has checked the length, and the zeroed address supplies the terminating NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    struct stat st {};
    // lstat does not follow links, so a link at path is refused as not a socket rather than
    // followed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error("--control: " + path + " exists and is not a socket");
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A refused connect marks a leftover file, removed below so bind can reuse the path; a
        // successful one means a live listener.
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live)
            throw std::runtime_error("--control: another simulator listens at " + path);
        ::unlink(path.c_str());
    }
    // Non-blocking, so an accept after poll returns at once if no connection is waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        // The error text is taken before close, which could change errno.
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("--control: cannot listen at " + path + ": " + why);
    }
    return fd;
}

// The control socket, removed again however the program ends.
class ControlSocket {
public:
    // No socket for an empty path or "-"; if listenAt throws, no object exists and nothing is
    // unlinked.
    explicit ControlSocket(const std::string& path) : path_(path), fd_(path.empty() || path == "-" ? -1 : listenAt(path)) {}
    ~ControlSocket() {
        // Only a socket this object made is closed and unlinked.
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
    }
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_;
};

// Serves control commands until a stop signal or, with commands on standard input, its end.
void serveUntilStopped(bool fromStdin, int listener, int signalFd,
                       const std::map<std::string, ModuleSimulator*>& modules) {
    struct Client {
        int fd;
        std::string buffer;
    };
    std::vector<Client> clients;
    std::string stdinBuffer;
    for (;;) {
        // The poll list is rebuilt each pass from the current clients, in the order signal,
        // standard input, listener, clients, which next follows below.
        std::vector<pollfd> fds{{signalFd, POLLIN, 0}};
        if (fromStdin)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        if (listener >= 0)
            fds.push_back({listener, POLLIN, 0});
        for (const Client& client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A pending stop signal ends serving before any command of the same pass is answered.
        if (fds[0].revents != 0)
            break;
        size_t next = 1;
        if (fromStdin && fds[next++].revents != 0) {
            const bool open = readLines(STDIN_FILENO, stdinBuffer, [&](const std::string& line) {
                writeAll(STDOUT_FILENO, answerCommand(modules, line) + "\n");
            });
            if (!open)
                break; // whoever drove us is gone
        }
        if (listener >= 0 && fds[next++].revents != 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, {}});
        }
        // fds beyond `next` are the clients as they were before an accept added one.
        for (size_t i = 0; next + i < fds.size(); ++i) {
            if (fds[next + i].revents == 0)
                continue;
            // The indices line up because accepted clients are appended at the end.
            Client& client = clients[i];
            bool keep = readLines(client.fd, client.buffer, [&](const std::string& line) {
                // After a failed write the descriptor is -1, so later lines from the same read get
                // no answer attempt.
                if (client.fd >= 0 && !writeAll(client.fd, answerCommand(modules, line) + "\n")) {
                    ::close(client.fd);
                    client.fd = -1;
                }
            });
            // The callback may already have closed the client, so the check keeps it from being
            // closed twice.
            if (!keep && client.fd >= 0) {
                ::close(client.fd);
                client.fd = -1;
            }
        }
        // Closed clients leave the list only here, after the loop, so indices stay aligned while
        // it runs.
        std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
    }
    // Client connections still open at a stop are closed; the modules stay until main clears them.
    for (const Client& client : clients)
        ::close(client.fd);
}

// tessaro-sim --send SOCKET COMMAND...
int sendCommand(int argc, char** argv) {
    // argv holds the program, --send, the socket path and at least one command word.
    if (argc < 4) {
        std::cerr << "tessaro-sim: --send needs a socket and a command\nTry 'tessaro-sim --help'.\n";
        return 2;
    }
    const std::string path = argv[2];
    std::string line;
    for (int i = 3; i < argc; ++i)
        line += (i > 3 ? " " : "") + std::string(argv[i]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Checked before the copy, since strncpy would cut a longer path short.
    if (path.size() >= sizeof address.sun_path) {
        std::cerr << "tessaro-sim: the socket path " << path << " is too long\n";
        return 2;
    }
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::cerr << "tessaro-sim: cannot reach a simulator at " << path << ": " << std::strerror(errno) << '\n';
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    std::string answer;
    bool complete = writeAll(fd, line + "\n");
    // Reads until a newline arrives; each wait allows 10 seconds, and a timeout, read error or end
    // of stream counts as no answer.
    while (complete && answer.find('\n') == std::string::npos) {
        pollfd waiter{fd, POLLIN, 0};
        char chunk[256];
        ssize_t n = 0;
        if (::poll(&waiter, 1, 10000) <= 0 || (n = ::read(fd, chunk, sizeof chunk)) <= 0)
            complete = false;
        else
            answer.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!complete) {
        std::cerr << "tessaro-sim: no answer from the simulator at " << path << '\n';
        return 1;
    }
    // Only the first line is printed, without its newline.
    answer.erase(answer.find('\n'));
    std::cout << answer << '\n';
    // "ok" or "ok N" gives 0; "okay" or "error ..." gives 1.
    return answer == "ok" || answer.rfind("ok ", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // --send takes its own arguments, so it is handled before the simulator's option parsing.
    if (argc > 1 && std::string(argv[1]) == "--send")
        return sendCommand(argc, argv);
    Arguments args;
    try {
        args = parseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "tessaro-sim: " << e.what() << "\nTry 'tessaro-sim --help'.\n";
        return 2;
    }
    if (args.help) {
        std::cout << kUsage;
        return 0;
    }

    // Blocked before any simulator thread starts, so every thread inherits the mask and the
    // signals arrive only through the signal descriptor below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A reader of the answers that goes away is a failed write, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    // signalfd turns the blocked SIGINT and SIGTERM into a readable descriptor that
    // serveUntilStopped polls.
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::cerr << "tessaro-sim: signalfd: " << std::strerror(errno) << '\n';
        return 1;
    }

    std::vector<std::unique_ptr<ModuleSimulator>> simulators;
    std::map<std::string, ModuleSimulator*> byPort;
    // The control socket made inside this block is removed by its destructor on an exception as
    // well as on a normal stop, before the simulators are cleared.
    try {
        // Listening before "ready", so a command sent after it always finds the socket.
        const ControlSocket control(args.control);
        for (ModuleArgs& module : args.modules) {
            simulators.push_back(std::make_unique<ModuleSimulator>(module.config, args.dir,
                                                                   module.port, module.alias));
            // With no --motion the list is empty and this loop sets nothing.
            for (size_t channel = 0; channel < module.motions.size(); ++channel)
                simulators.back()->setMotion(static_cast<int>(channel), module.motions[channel]);
            // byPort is keyed by the port name, which control commands use, not by the alias.
            byPort[module.port] = simulators.back().get();
            std::cout << "ready " << module.port << " -> " << simulators.back()->slavePath() << '\n';
        }
        // endl flushes, so a process waiting for "ready" also gets every per-module line written
        // before it.
        std::cout << "ready" << std::endl;
        serveUntilStopped(args.control == "-", control.fd(), signalFd, byPort);
    } catch (const std::exception& e) {
        std::cerr << "tessaro-sim: " << e.what() << '\n';
        return 1; // the simulators made so far remove their links on the way out
    }
    // On a clean stop the simulators are destroyed here, each removing its links, before main
    // returns 0.
    simulators.clear();
    return 0;
}
