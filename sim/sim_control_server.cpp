// tessaro-sim-control: simulated modules driven over the control channel (control_protocol.h)
// for tests that run where the simulator cannot, Windows test programs under wine above all.
//
//   tessaro-sim-control --port-file FILE [--wine-prefix DIR]
//
// Listens on 127.0.0.1 on a port of the system's choice, writes that port number to FILE once
// it accepts connections, and serves until SIGINT or SIGTERM. With --wine-prefix, every
// module's COM name is also linked into DIR/dosdevices for the module's lifetime.
#include "control_protocol.h"
#include "module_simulator.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace control = tessaro::sim::control;
using tessaro::sim::Fault;
using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;

// The self-pipe that turns SIGINT and SIGTERM into something poll can wait on: the handler writes
// one byte to the write end and main polls the read end.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(stopPipe[1], &byte, 1);
}

// Thrown for a malformed request; serve catches it, like any other exception, and answers with an
// error line carrying its message.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Requests are split at spaces, so a text argument arrives hex-encoded and is decoded here; a word
// that does not decode fails the request.
std::string text(const std::string& word) {
    std::string decoded;
    if (!control::decode(word, decoded))
        throw Failure("not hex text: " + word);
    return decoded;
}

int number(const std::string& word) {
    size_t used = 0;
    int value = 0;
    try {
        // stoi stops at the first character it cannot use, so "12x" would give 12 with used 2, and
        // comparing used with the length below refuses it. A throw (no digits, out of range)
        // becomes used 0 for the same error.
        value = std::stoi(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != word.size())
        throw Failure("not a number: " + word);
    return value;
}

double real(const std::string& word) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != word.size())
        throw Failure("not a number: " + word);
    return value;
}

// Whether a process other than this one has the terminal behind path open.
bool heldElsewhere(const std::string& path) {
    std::error_code ec;
    // canonical follows links, so a port link given as path matches the terminal that the
    // /proc/<pid>/fd entries point at; a path that does not resolve counts as not held.
    const fs::path terminal = fs::canonical(path, ec);
    if (ec)
        return false;
    const std::string self = std::to_string(getpid());
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename();
        // Skips this process and /proc entries that are not process ids.
        if (pid == self || !std::all_of(pid.begin(), pid.end(), ::isdigit))
            continue;
        std::error_code gone;
        // A process that exits meanwhile, or whose fd directory cannot be read, sets gone and
        // gives an empty iteration, so the scan goes on.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", gone)) {
            std::error_code unreadable;
            if (fs::read_symlink(fd.path(), unreadable) == terminal)
                return true;
        }
    }
    return false;
}

// A module and the wine mapping of its COM name, removed again with it.
struct Module {
    std::unique_ptr<ModuleSimulator> simulator;
    fs::path dosDevice; // empty without a wine prefix

    ~Module() {
        std::error_code ec;
        // The link is removed only while it still points at this module's port, so a link that
        // something else has since put under the same name is left alone.
        if (!dosDevice.empty() && fs::read_symlink(dosDevice, ec) == simulator->portPath())
            fs::remove(dosDevice, ec);
    }
};

class Session {
public:
    Session(int socket, std::string winePrefix) : socket_(socket), winePrefix_(std::move(winePrefix)) {
        std::string templ = (fs::temp_directory_path() / "tessaro-control-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the string's buffer and dir_
        // is taken from templ afterwards.
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = templ;
        portDir_ = dir_ + "/ports";
        fs::create_directory(portDir_);
    }
    ~Session() {
        // Modules are destroyed first, so their simulators and dosdevices links go before the
        // directory holding their ports is removed.
        modules_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        close(socket_);
    }

    void serve() {
        std::string line;
        while (readLine(line)) {
            std::string answer;
            try {
                // handle returns an empty string or one starting with a space, so answers read
                // "ok" or "ok <words>"; the error message is encoded so that, spaces included, it
                // stays one word of one line.
                answer = "ok" + handle(control::split(line, ' '));
            } catch (const std::exception& error) {
                answer = "error " + control::encode(error.what());
            }
            answer += '\n';
            // A client that has gone ends the session; the destructor then removes its modules.
            if (!writeAll(answer))
                return;
        }
    }

    int socket() const { return socket_; }

private:
    std::string handle(const std::vector<std::string>& words) {
        const std::string& verb = words[0];
        // need(count) checks the words after the verb exactly, so "drop 3 x" fails as well as
        // "drop".
        auto need = [&](size_t count) {
            if (words.size() != count + 1)
                throw Failure(verb + " takes " + std::to_string(count) + " arguments");
        };
        if (verb == "hello") {
            need(0);
            return " " + portDir_;
        }
        if (verb == "module") {
            // Arguments: COM name, the name ModuleSimulator takes where tessaro-sim passes
            // --alias, module name, firmware, encoded range codes, encoded values, reply delay in
            // milliseconds.
            need(7);
            ModuleConfig config;
            config.name = text(words[3]);
            config.firmware = text(words[4]);
            if (!control::decodeList(words[5], config.rangeCodes) || !control::decodeList(words[6], config.values))
                throw Failure("bad channel lists");
            config.replyDelay = std::chrono::milliseconds(number(words[7]));
            auto module = std::make_unique<Module>();
            const std::string com = text(words[1]);
            module->simulator = std::make_unique<ModuleSimulator>(config, portDir_, com, text(words[2]));
            if (!winePrefix_.empty())
                mapDosDevice(*module, com);
            // The id is taken only after everything above has succeeded, so a failed request
            // spends no id; ids start at 1 and are not reused within a session.
            const int id = nextId_++;
            const std::string answer = " " + std::to_string(id) + " " + module->simulator->portPath() + " " +
                                       module->simulator->slavePath();
            modules_[id] = std::move(module);
            return answer;
        }
        if (verb == "held") {
            need(1);
            return heldElsewhere(text(words[1])) ? " 1" : " 0";
        }
        if (words.size() < 2)
            throw Failure("missing module id");
        auto found = modules_.find(number(words[1]));
        if (found == modules_.end())
            throw Failure("no module " + words[1]);
        ModuleSimulator& module = *found->second->simulator;
        if (verb == "drop") {
            need(1);
            // Erasing destroys the Module, whose destructor removes its dosdevices link.
            modules_.erase(found);
        } else if (verb == "fault") {
            need(3);
            module.setFault(static_cast<Fault>(number(words[2])), number(words[3]));
        } else if (verb == "next") {
            need(2);
            module.setNextReply(text(words[2]));
        } else if (verb == "received") {
            need(1);
            return " " + control::encodeList(module.received());
        } else if (verb == "clear") {
            need(1);
            module.clearReceived();
        } else if (verb == "wait") {
            need(3);
            return module.waitForCommands(number(words[2]), std::chrono::milliseconds(number(words[3]))) ? " 1" : " 0";
        } else if (verb == "code") {
            need(2);
            return " " + control::encode(module.rangeCode(number(words[2])));
        } else if (verb == "setcode") {
            need(3);
            module.setRangeCode(number(words[2]), text(words[3]));
        } else if (verb == "setvalue") {
            need(3);
            module.setValue(number(words[2]), text(words[3]));
        } else if (verb == "unplug") {
            need(1);
            module.unplug();
        } else if (verb == "replug") {
            need(1);
            module.replug();
            return " " + module.slavePath();
        } else if (verb == "plugged") {
            need(1);
            return module.plugged() ? " 1" : " 0";
        } else if (verb == "count") {
            need(1);
            return " " + std::to_string(module.commandCount());
        } else if (verb == "motion") {
            need(7);
            tessaro::sim::Motion motion;
            // The kind is the MotionKind value as a number: 0 steady, 1 ramp, 2 sine, 3 noise.
            motion.kind = static_cast<tessaro::sim::MotionKind>(number(words[3]));
            motion.offset = real(words[4]);
            motion.amplitude = real(words[5]);
            motion.period = real(words[6]);
            motion.seed = std::stoull(words[7]);
            module.setMotion(number(words[2]), motion);
        } else {
            throw Failure("unknown request " + verb);
        }
        return "";
    }

    // wine resolves "\\.\COM3" through the prefix's dosdevices/com3 link.
    void mapDosDevice(Module& module, std::string com) {
        // "COM3" becomes "com3", the name of the link wine looks up.
        std::transform(com.begin(), com.end(), com.begin(), [](unsigned char c) { return std::tolower(c); });
        // A slash would place the link outside dosdevices, so such names are refused.
        if (com.empty() || com.find('/') != std::string::npos)
            throw Failure("not a device name: " + com);
        const fs::path link = fs::path(winePrefix_) / "dosdevices" / com;
        std::error_code ec;
        if (fs::is_symlink(link, ec))
            fs::remove(link, ec); // wine's own mapping of COM1 to the console, or a leftover
        // create_symlink throws when a regular file or directory still holds the name, which fails
        // the module request.
        fs::create_symlink(module.simulator->portPath(), link);
        module.dosDevice = link;
    }

    bool readLine(std::string& line) {
        for (;;) {
            // Lines already buffered are served before reading again, so several requests arriving
            // in one read are each answered in order.
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            char chunk[4096];
            ssize_t got = read(socket_, chunk, sizeof chunk);
            // 0 is the end of the stream, also after main's shutdown of the socket; a negative
            // result is an error. Either ends serve.
            if (got <= 0)
                return false;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    bool writeAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t wrote = send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            done += static_cast<size_t>(wrote);
        }
        return true;
    }

    int socket_;
    std::string winePrefix_;
    std::string dir_;
    std::string portDir_;
    std::string buffer_;
    std::map<int, std::unique_ptr<Module>> modules_;
    int nextId_ = 1;
};

int listenOnLoopback(int& port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads back the port it picked.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return listener;
}

// Written under another name and renamed, so a reader never sees half a number.
void writePortFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    // The temporary stream is flushed and closed at the end of this statement, before the rename
    // makes the file visible.
    std::ofstream(temporary) << port << '\n';
    fs::rename(temporary, path);
}

} // namespace

int main(int argc, char** argv) {
    std::string portFile;
    std::string winePrefix;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port-file")
            portFile = argv[i + 1];
        else if (option == "--wine-prefix")
            winePrefix = argv[i + 1];
    }
    // argc is odd exactly when the program name is followed by whole pairs, so a lone trailing
    // word gives the usage message.
    if (portFile.empty() || argc % 2 == 0) {
        std::cerr << "usage: tessaro-sim-control --port-file FILE [--wine-prefix DIR]\n";
        return 2;
    }
    try {
        // The pipe exists before the handlers are installed, so a handler never writes to -1.
        if (pipe(stopPipe) != 0)
            throw std::runtime_error("pipe failed");
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
        int port = 0;
        const int listener = listenOnLoopback(port);
        writePortFile(portFile, port);
        std::cout << "ready " << port << std::endl;

        std::mutex sessionsLock;
        std::vector<std::shared_ptr<Session>> sessions;
        std::vector<std::thread> threads;
        for (;;) {
            pollfd waits[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            // A signal arriving during poll makes it fail; the next poll then finds the byte the
            // handler wrote.
            if (poll(waits, 2, -1) < 0)
                continue; // EINTR
            if (waits[1].revents)
                break;
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // A Session constructor that throws leaves the loop through the catch below and ends
            // the server with status 1.
            auto session = std::make_shared<Session>(connection, winePrefix);
            {
                std::lock_guard lock(sessionsLock);
                sessions.push_back(session);
            }
            // The thread holds its own shared_ptr, so the session lives until the thread is done
            // and it is out of the list; the list changes only under the lock.
            threads.emplace_back([session, &sessions, &sessionsLock] {
                session->serve();
                std::lock_guard lock(sessionsLock);
                sessions.erase(std::find(sessions.begin(), sessions.end(), session));
            });
        }
        {
            // Ends every session's read; each thread then stops its modules.
            std::lock_guard lock(sessionsLock);
            // shutdown rather than close: each blocked read returns 0, while the Session still
            // owns the descriptor and closes it in its destructor.
            for (const auto& session : sessions)
                shutdown(session->socket(), SHUT_RDWR);
        }
        // Joined before the port file goes, so every module and link is gone by then.
        for (std::thread& thread : threads)
            thread.join();
        close(listener);
        std::error_code ec;
        fs::remove(portFile, ec);
    } catch (const std::exception& error) {
        std::cerr << "tessaro-sim-control: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
