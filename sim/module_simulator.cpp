/*
 * Simulates one analog-input module behind a pseudo-terminal: the constructor validates the
 * configuration, opens the pty in raw mode, links it into the port directory and starts a worker
 * thread. The worker polls the pty master and a wake-up eventfd, collects bytes into CR-ended
 * lines, answers each through handleCommand and answer, and queues the reply by its due time until
 * writeDue hands it to the terminal. Configuration, faults, channel tables and the received log
 * sit under State::mutex, shared with the public members. The descriptors, links and queues belong
 * to the worker and are touched elsewhere only after stopWorker has joined it, serialised by
 * plugMutex for unplug and replug.
 */
#include "module_simulator.h"

#include "motion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tessaro::sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Used for the LateReply fault in place of replyDelay.
constexpr milliseconds kLateReplyDelay{300};
// Total length of the LongLine reply, counting the leading '!' and the final CR.
constexpr size_t kLongLineLength = 300;
// A line this long without a CR is garbage; keeping more of it helps no test.
constexpr size_t kMaxCommandLength = 4096;
// Appended to the normal reply for NoiseBeforeReply, inside the same queued entry.
constexpr std::string_view kNoiseLine = "~noise~\r";

// Uses the generic category, so callers can compare the code with std::errc values.
[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Resets fd to -1, so hangUp followed by ~State closes each descriptor once.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Returns nullopt when the path is missing or is not a symbolic link; removeLinks compares the
// result with the slave path or the alias name, and nullopt equals neither.
std::optional<std::string> linkText(const std::string& path) {
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec)
        return std::nullopt;
    return target.string();
}

// An empty name passes, which leaves the alias optional; the constructor rejects an empty COM name
// separately.
void checkLinkName(const std::string& name, const char* what) {
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        throw std::invalid_argument(std::string(what) + " must be a plain file name: \"" + name + "\"");
}

// Points path at target. The link is made under a temporary name and renamed into place, so
// a client never sees the name missing while a link left behind by a killed run is replaced.
void placeLink(const std::string& target, const fs::path& path) {
    // lstat does not follow the link, so a dangling link from a killed run still counts as a link
    // and is replaced; when lstat fails because nothing is there, the link is simply created.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        throwErrno(EEXIST, "cannot link " + path.string() + ": not a symbolic link");
    // The process id plus a per-process counter keep temporary names distinct across threads and
    // across processes that share the directory.
    static std::atomic<unsigned> counter{0};
    fs::path temporary = path.parent_path() /
        ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++));
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throwErrno(errno, "cannot create link " + path.string());
    // errno is saved before unlink, which may overwrite it, so the reported error is the rename's.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throwErrno(error, "cannot create link " + path.string());
    }
}

// A channel number as the commands carry it: decimal digits only.
std::optional<size_t> parseChannel(std::string_view text) {
    // At most three decimal digits, so channels run 0 to 999; "007" gives 7, while "+1", "1a" and
    // "" are refused.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    size_t channel = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        channel = channel * 10 + static_cast<size_t>(c - '0');
    }
    return channel;
}

// Starting from "!", each added character is '0' + (size - 1) % 10, giving "!0123456789012…" until
// the size reaches 299; the CR makes it 300.
std::string longLine() {
    std::string line = "!";
    while (line.size() < kLongLineLength - 1)
        line += static_cast<char>('0' + (line.size() - 1) % 10);
    return line + '\r';
}

// A negative channel is rejected before the cast, so -1 cannot wrap into a huge index.
size_t checkedChannel(int channel, size_t count) {
    if (channel < 0 || static_cast<size_t>(channel) >= count)
        throw std::out_of_range("channel " + std::to_string(channel) + " is not configured");
    return static_cast<size_t>(channel);
}

} // namespace

// Everything the worker and the public members share, in three groups: configuration fixed before
// the worker starts, worker-owned terminal state, and mutex-guarded data the callers read and
// change.
struct ModuleSimulator::State {
    // Fixed once the first worker runs.
    std::string name;
    std::string firmware;
    milliseconds replyDelay{0};
    bool recordCommands = true;
    fs::path portDir;
    fs::path comPath;
    fs::path aliasPath; // empty without an alias
    std::string aliasName;
    // Non-blocking eventfd; stopWorker writes it to make the worker's poll return.
    int wakeFd = -1;

    // The terminal and its links: the worker's own while it runs; unplug, replug and the
    // destructor touch them only after joining it, under plugMutex.
    std::mutex plugMutex;
    std::string slave; // written only with the worker stopped, and under mutex too (slavePath)
    bool comLinkPlaced = false;
    bool aliasLinkPlaced = false;
    int masterFd = -1;
    int slaveFd = -1;
    // Makes removeLinks run once per placement; placeLinks clears it again.
    bool linksRemoved = false;
    // Atomic because plugged() reads it without taking any lock.
    std::atomic<bool> terminalOpen{false};
    // Bytes of the current command line, carried across reads until its CR arrives.
    std::string partialLine;
    struct Scheduled {
        Clock::time_point due;
        std::string bytes;
    };
    std::deque<Scheduled> scheduled; // ordered by due time
    std::string outgoing;            // due, not yet taken by the terminal

    // Shared with the callers.
    mutable std::mutex mutex;
    mutable std::condition_variable commandArrived;
    std::vector<std::string> rangeCodes;
    std::vector<std::string> values;
    struct ChannelMotion {
        Motion motion;
        Clock::time_point start;
        uint64_t draws = 0;
    };
    // One slot per channel, sized to values in the constructor; an empty slot means the channel
    // reports its value text.
    std::vector<std::optional<ChannelMotion>> motions;
    Fault fault = Fault::None;
    int faultCommands = 0; // negative: until cleared
    std::optional<std::string> nextReply;
    std::vector<std::string> received;
    // Counts every command, recorded or not; waitForCommands waits on this count.
    size_t receivedCount = 0;

    std::thread worker;

    // The worker is joined first so it stops using the descriptors, and the links go before the
    // terminal closes; each step does nothing when already done.
    ~State() {
        stopWorker();
        removeLinks();
        closeFd(masterFd);
        closeFd(slaveFd);
        closeFd(wakeFd);
    }

    // Joins the worker (one that ended on a hang-up, too) and leaves the wake-up reset.
    void stopWorker() {
        if (!worker.joinable())
            return;
        // The write makes the wake-up descriptor readable, which ends run(); the read afterwards
        // resets the counter to 0 so the next worker does not stop at once. The same happens when
        // the worker has already ended on a hang-up.
        uint64_t one = 1;
        // An eventfd write only fails when the counter would overflow; it cannot here.
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
        worker.join();
        n = ::read(wakeFd, &one, sizeof one);
    }

    void startWorker() {
        // The thread uses this State; ~State joins it before any member is destroyed.
        worker = std::thread([this] { run(); });
    }

    void openTerminal() {
        masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (masterFd < 0)
            throwErrno(errno, "posix_openpt");
        if (::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0)
            throwErrno(errno, "cannot unlock the pty");
        char path[64];
        // The slave's name goes into a local buffer; 64 bytes is the size offered to ptsname_r.
        if (int error = ::ptsname_r(masterFd, path, sizeof path); error != 0)
            throwErrno(error, "ptsname_r");
        {
            // Written under the mutex because slavePath() reads it from other threads.
            std::lock_guard lock(mutex);
            slave = path;
        }
        // Holding the slave keeps the master free of EIO and the terminal's settings intact
        // while no client has the port open.
        slaveFd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveFd < 0)
            throwErrno(errno, "cannot open " + slave);
        termios tio{};
        if (::tcgetattr(slaveFd, &tio) != 0)
            throwErrno(errno, "tcgetattr " + slave);
        // A fresh pty is cooked (echo, CR to LF); raw from the start so no byte is changed.
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        // CLOCAL ignores modem-control lines and CREAD enables the receiver, both of which
        // cfmakeraw leaves alone.
        tio.c_cflag |= CLOCAL | CREAD;
        if (::tcsetattr(slaveFd, TCSANOW, &tio) != 0)
            throwErrno(errno, "tcsetattr " + slave);
        int flags = ::fcntl(masterFd, F_GETFL);
        // A non-blocking master lets the read and write loops in readCommands and writeDue stop on
        // EAGAIN instead of stalling the worker.
        if (flags < 0 || ::fcntl(masterFd, F_SETFL, flags | O_NONBLOCK) != 0)
            throwErrno(errno, "cannot make the pty master non-blocking");
        terminalOpen = true;
    }

    // The terminal is ready before its name appears: a client that finds the link finds a
    // port in raw mode whose bytes wait for the worker.
    void placeLinks() {
        // Cleared first so that, if a placeLink below throws, removeLinks removes only the links
        // that were actually placed.
        linksRemoved = false;
        comLinkPlaced = aliasLinkPlaced = false;
        std::error_code ec;
        // An existing directory is no error here.
        fs::create_directories(portDir, ec);
        if (ec)
            throwErrno(ec.value(), "cannot create port directory " + portDir.string());
        // The alias first, so the COM link never points at nothing.
        if (!aliasPath.empty()) {
            placeLink(slave, aliasPath);
            aliasLinkPlaced = true;
            // The COM link holds only the alias file name, which resolves relative to the port
            // directory.
            placeLink(aliasName, comPath);
        } else {
            placeLink(slave, comPath);
        }
        comLinkPlaced = true;
    }

    // Removes only what still points where we put it: another simulator may have taken the
    // name over, or the pty number may since belong to another simulator.
    void removeLinks() {
        if (linksRemoved)
            return;
        linksRemoved = true;
        // With an alias, the COM link counts as ours only when the alias it names is also still
        // ours, since the COM name resolves through it.
        bool aliasOurs = aliasLinkPlaced && linkText(aliasPath) == slave;
        bool comOurs = comLinkPlaced &&
            (aliasPath.empty() ? linkText(comPath) == slave
                               : linkText(comPath) == aliasName && aliasOurs);
        if (comOurs)
            ::unlink(comPath.c_str());
        if (aliasOurs)
            ::unlink(aliasPath.c_str());
    }

    // Each turn flushes due replies, then polls until the earliest scheduled reply is due, or
    // indefinitely when none is queued. POLLOUT is requested only while bytes are waiting, so an
    // idle writable master does not wake the loop.
    void run() {
        for (;;) {
            writeDue(Clock::now());
            int timeout = -1;
            if (!scheduled.empty()) {
                // Rounded up, so a reply due in 0.4 ms waits 1 ms instead of 0 and the loop does
                // not spin; an overdue reply clamps to 0.
                auto wait = std::chrono::ceil<milliseconds>(scheduled.front().due - Clock::now());
                timeout = static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, INT_MAX));
            }
            pollfd fds[2] = {
                {wakeFd, POLLIN, 0},
                {masterFd, static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0},
            };
            if (::poll(fds, 2, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any event on the wake-up descriptor ends the worker, even with input pending on the
            // master.
            if (fds[0].revents != 0)
                return;
            // POLLIN is checked before hang-up flags, so bytes sent just before a client closed
            // are still read; readCommands reports the hang-up through its read result.
            if (fds[1].revents & POLLIN) {
                if (!readCommands())
                    return;
            } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                return; // nothing more will come; do not spin on it
            }
        }
    }

    // Due entries move into outgoing in due order; the loop then writes as much as the terminal
    // takes.
    void writeDue(Clock::time_point now) {
        while (!scheduled.empty() && scheduled.front().due <= now) {
            outgoing += scheduled.front().bytes;
            scheduled.pop_front();
        }
        while (!outgoing.empty()) {
            ssize_t n = ::write(masterFd, outgoing.data(), outgoing.size());
            if (n > 0) {
                outgoing.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return; // poll waits for POLLOUT
            } else {
                outgoing.clear(); // the terminal is gone; nobody can read it
                return;
            }
        }
    }

    // Returns false when the worker must stop (hang-up or a dead terminal).
    bool readCommands() {
        // Drains the master until EAGAIN; a read of 0 or any other error means the terminal is
        // gone.
        char buffer[512];
        for (;;) {
            ssize_t n = ::read(masterFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n <= 0)
                return false;
            // One timestamp for the whole buffer, so commands read together share their arrival
            // time and their reply due times.
            Clock::time_point now = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                char c = buffer[i];
                if (c == '\n' || c == '\0')
                    continue;
                if (c != '\r') {
                    // Bytes past 4096 are dropped, but the line still ends at its CR and gets an
                    // answer.
                    if (partialLine.size() < kMaxCommandLength)
                        partialLine += c;
                    continue;
                }
                // The line keeps its CR for the received log; handleCommand strips it before
                // answering.
                std::string line = std::move(partialLine) + '\r';
                partialLine.clear();
                // After a HangUp fault the master is closed, so the rest of the buffer is
                // abandoned.
                if (!handleCommand(std::move(line), now))
                    return false;
            }
        }
    }

    // upper_bound places a reply after every entry with the same due time, so equal-due replies
    // keep command order.
    void schedule(Clock::time_point due, std::string bytes) {
        auto at = std::upper_bound(scheduled.begin(), scheduled.end(), due,
                                   [](Clock::time_point t, const Scheduled& s) { return t < s.due; });
        scheduled.insert(at, Scheduled{due, std::move(bytes)});
    }

    // Called under the mutex.
    void record(std::string line) {
        ++receivedCount;
        if (recordCommands)
            received.push_back(std::move(line));
    }

    Fault takeFault() {
        Fault current = fault;
        // -1 never reaches 0, so the fault lasts until setFault changes it. With a count of 2, the
        // first command leaves 1 and the second leaves 0 and clears it, yet both get the fault;
        // the third gets None.
        if (faultCommands > 0 && --faultCommands == 0)
            fault = Fault::None;
        return current;
    }

    // The module's answer to one command (without its CR). Called under the mutex.
    std::string answer(std::string_view command, Clock::time_point now) {
        auto startsWith = [&](std::string_view prefix) { return command.substr(0, prefix.size()) == prefix; };
        const std::string refused = "?01\r";
        if (command == "$01M")
            return "!01" + name + '\r';
        if (command == "$01F")
            return "!01" + firmware + '\r';
        // "$018C3" gives "!01C3R" plus channel 3's code; the channel is echoed as parsed, so
        // "$018C03" is answered as "C3".
        if (startsWith("$018C")) {
            auto channel = parseChannel(command.substr(5));
            if (!channel || *channel >= rangeCodes.size())
                return refused;
            return "!01C" + std::to_string(*channel) + "R" + rangeCodes[*channel] + '\r';
        }
        if (startsWith("$017C")) {
            std::string_view rest = command.substr(5);
            size_t r = rest.find('R');
            // Uses the first 'R', so the channel part holds none; "$017C1R" without a code text is
            // refused.
            if (r == std::string_view::npos || r + 1 == rest.size())
                return refused;
            auto channel = parseChannel(rest.substr(0, r));
            if (!channel || *channel >= rangeCodes.size())
                return refused;
            rangeCodes[*channel] = std::string(rest.substr(r + 1));
            return "!01\r";
        }
        // Matched before the prefix test below, which would parse an empty channel and refuse it.
        if (command == "#01") {
            std::string all = ">";
            for (size_t channel = 0; channel < values.size(); ++channel)
                all += valueNow(channel, now);
            return all + '\r';
        }
        if (startsWith("#01")) {
            auto channel = parseChannel(command.substr(3));
            if (!channel || *channel >= values.size())
                return refused;
            return ">" + valueNow(*channel, now) + '\r';
        }
        return refused;
    }

    // Returns false when the command hung the terminal up.
    bool handleCommand(std::string line, Clock::time_point arrived) {
        std::unique_lock lock(mutex);
        std::optional<std::string> reply;
        // Due times run from the CR's arrival, not from when the line was handled.
        Clock::time_point due = arrived + replyDelay;
        if (nextReply) {
            // A pending raw reply skips takeFault, so it consumes none of a fault's count.
            reply = std::move(*nextReply);
            nextReply.reset();
        } else {
            Fault current = takeFault();
            // The mutex is released during the teardown; recording and notifying only after hangUp
            // means a waiter that sees the command finds the links and descriptors already gone.
            if (current == Fault::HangUp) {
                lock.unlock();
                hangUp();
                lock.lock();
                record(std::move(line));
                lock.unlock();
                commandArrived.notify_all();
                return false;
            }
            if (current != Fault::NoReply)
                reply = answer(std::string_view(line).substr(0, line.size() - 1), arrived);
            switch (current) {
            case Fault::WrongFirstChar:
                // Every text from answer ends with CR, so reply is non-empty in each case below
                // that changes it.
                if (!reply->empty())
                    (*reply)[0] = '?';
                break;
            case Fault::LateReply:
                due = arrived + kLateReplyDelay;
                break;
            case Fault::NoCarriageReturn:
                reply->pop_back();
                break;
            case Fault::LongLine:
                // Replaces the answer entirely rather than altering it.
                reply = longLine();
                break;
            case Fault::NoiseBeforeReply:
                *reply += kNoiseLine;
                break;
            case Fault::None:
            case Fault::NoReply:
            case Fault::HangUp:
                break;
            }
        }
        record(std::move(line));
        lock.unlock();
        commandArrived.notify_all();
        // Scheduled outside the mutex: the queue is the worker's alone.
        if (reply)
            schedule(due, std::move(*reply));
        return true;
    }

    // Links first, then the terminal: whoever sees the hang-up finds the port gone too.
    void hangUp() {
        // Queued, outgoing and partial bytes are dropped so a replug starts with an empty
        // terminal.
        removeLinks();
        closeFd(masterFd);
        closeFd(slaveFd);
        scheduled.clear();
        outgoing.clear();
        partialLine.clear();
        terminalOpen = false;
    }

    // A channel's value text now. Called under the mutex.
    std::string valueNow(size_t channel, Clock::time_point now) {
        // Each reading of a moving channel passes the seconds since setMotion and a draw count
        // that goes 0, 1, 2, …, one per reading.
        std::optional<ChannelMotion>& moving = motions[channel];
        if (!moving)
            return values[channel];
        const double seconds = std::chrono::duration<double>(now - moving->start).count();
        return formatValue(motionValue(moving->motion, seconds, moving->draws++));
    }
};

ModuleSimulator::ModuleSimulator(ModuleConfig config, std::string portDir, std::string comName,
                                 std::string aliasName)
    : state_(std::make_unique<State>()) {
    // All validation happens before any descriptor or link is made.
    if (comName.empty())
        throw std::invalid_argument("the COM name must not be empty");
    checkLinkName(comName, "the COM name");
    checkLinkName(aliasName, "the alias name");
    if (config.rangeCodes.size() != config.values.size())
        throw std::invalid_argument("rangeCodes and values must have one entry per channel (got " +
                                    std::to_string(config.rangeCodes.size()) + " and " +
                                    std::to_string(config.values.size()) + ")");
    State& s = *state_;
    s.name = std::move(config.name);
    s.firmware = std::move(config.firmware);
    s.replyDelay = config.replyDelay;
    s.recordCommands = config.recordCommands;
    s.rangeCodes = std::move(config.rangeCodes);
    s.values = std::move(config.values);
    s.motions.resize(s.values.size());
    s.portDir = portDir;
    s.comPath = s.portDir / comName;
    if (!aliasName.empty())
        s.aliasPath = s.portDir / aliasName;
    s.aliasName = std::move(aliasName);
    // Non-blocking, so the reset read in stopWorker cannot stall.
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wakeFd < 0)
        throwErrno(errno, "eventfd");
    // On a throw, ~State closes and unlinks what was made.
    s.openTerminal();
    s.placeLinks();
    // Started last, once the links exist and the terminal is in raw mode.
    s.startWorker();
}

// Destroying state_ runs ~State, which joins the worker and tears everything down.
ModuleSimulator::~ModuleSimulator() = default;

void ModuleSimulator::setFault(Fault fault, int commands) {
    std::lock_guard lock(state_->mutex);
    // Fault::None or a count of 0 clears the fault; any negative count becomes -1.
    // setFault(LateReply, 3) stores a count of 3.
    bool active = fault != Fault::None && commands != 0;
    state_->fault = active ? fault : Fault::None;
    state_->faultCommands = active ? (commands < 0 ? -1 : commands) : 0;
}

void ModuleSimulator::setNextReply(std::string raw) {
    std::lock_guard lock(state_->mutex);
    // Only one raw reply is held; a second call before a command replaces the first.
    state_->nextReply = std::move(raw);
}

std::vector<std::string> ModuleSimulator::received() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy taken under the lock.
    return state_->received;
}

size_t ModuleSimulator::commandCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivedCount;
}

void ModuleSimulator::clearReceived() {
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
    // The count restarts too, so a later waitForCommands(n, …) counts from this point.
    state_->receivedCount = 0;
}

bool ModuleSimulator::waitForCommands(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate guards against spurious wake-ups, and its value at the timeout is the result.
    return state_->commandArrived.wait_for(lock, timeout, [&] { return state_->receivedCount >= n; });
}

std::string ModuleSimulator::rangeCode(int channel) const {
    std::lock_guard lock(state_->mutex);
    // checkedChannel may throw inside the lock; the lock_guard releases it on the way out.
    return state_->rangeCodes[checkedChannel(channel, state_->rangeCodes.size())];
}

void ModuleSimulator::setRangeCode(int channel, std::string code) {
    std::lock_guard lock(state_->mutex);
    state_->rangeCodes[checkedChannel(channel, state_->rangeCodes.size())] = std::move(code);
}

void ModuleSimulator::setValue(int channel, std::string value) {
    std::lock_guard lock(state_->mutex);
    const size_t index = checkedChannel(channel, state_->values.size());
    state_->values[index] = std::move(value);
    // Dropping the motion makes the channel report this text again.
    state_->motions[index].reset();
}

void ModuleSimulator::setMotion(int channel, Motion motion) {
    // !(period > 0) also rejects a NaN period; the check runs before the lock is taken.
    if ((motion.kind == MotionKind::Ramp || motion.kind == MotionKind::Sine) && !(motion.period > 0))
        throw std::invalid_argument("a ramp or a sine needs a period above 0 seconds");
    std::lock_guard lock(state_->mutex);
    const size_t index = checkedChannel(channel, state_->values.size());
    if (motion.kind == MotionKind::Steady)
        state_->motions[index].reset();
    else
        state_->motions[index] = State::ChannelMotion{motion, Clock::now(), 0};
}

void ModuleSimulator::unplug() {
    State& s = *state_;
    std::lock_guard lock(s.plugMutex);
    // Joins the worker before the descriptors are touched; this also joins one that already ended
    // on a HangUp fault.
    s.stopWorker();
    // After a HangUp fault or an earlier unplug the master is already -1, so nothing more happens.
    if (s.masterFd >= 0)
        s.hangUp();
}

void ModuleSimulator::replug() {
    State& s = *state_;
    std::lock_guard lock(s.plugMutex);
    // After a HangUp fault terminalOpen is false while the ended worker is still joinable, so
    // stopWorker below joins it.
    if (s.terminalOpen)
        return;
    s.stopWorker(); // one that ended on the HangUp fault
    try {
        s.openTerminal();
        s.placeLinks();
    } catch (...) {
        // Closes whatever descriptor was opened and removes any link placed, leaving terminalOpen
        // false so a later replug can try again.
        s.hangUp(); // out again, as before the call
        throw;
    }
    s.startWorker();
}

// Reads the atomic flag without a lock, so it may change right after the call.
bool ModuleSimulator::plugged() const {
    return state_->terminalOpen;
}

std::string ModuleSimulator::slavePath() const {
    std::lock_guard lock(state_->mutex);
    return state_->slave;
}

std::string ModuleSimulator::portPath() const {
    // comPath is set in the constructor and never changes, so no lock is taken.
    return state_->comPath.string();
}

} // namespace tessaro::sim
