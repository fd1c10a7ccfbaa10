/*
 * Starts the program with posix_spawn, with standard output and standard error on separate pipes
 * (or standard output on /dev/full), and gathers what it writes by polling the parent's read ends.
 * The waiting methods and finish() share readAvailable, and finish() reaps the child and reports
 * its exit code. A read end is closed and set to -1 at end of file, which is how every loop knows
 * a stream is done. The free functions turn captured output into maps from column name to cell, so
 * one expectation fits CSV, text and JSON.
 */
#include "tessaro_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tessaro::test {

namespace {

// Fills a fresh pipe, so that the next write to it blocks until its reader reads.
void fill(int writeEnd) {
    // Non-blocking writes go on until the pipe refuses with EAGAIN; the old flags are then
    // restored, so the child's first write to standard output blocks.
    const int flags = fcntl(writeEnd, F_GETFL);
    fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, '.');
    while (write(writeEnd, filler.data(), filler.size()) > 0) {
    }
    if (errno != EAGAIN)
        throw std::runtime_error("cannot fill the pipe");
    fcntl(writeEnd, F_SETFL, flags);
}

} // namespace

RunningTessaro::RunningTessaro(const std::vector<std::string>& args, Stdout stdoutTo) {
    int out[2];
    int err[2];
    // O_CLOEXEC keeps every pipe end out of the child except the two that dup2 places on
    // descriptors 1 and 2; a stray write end in the child would keep end of file from arriving.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Filled before the spawn, so the child meets a full pipe from its first write.
    if (stdoutTo == Stdout::fullPipe)
        fill(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutTo == Stdout::devFull)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    // argv needs mutable char pointers; program and copies keep the strings alive until
    // posix_spawn returns.
    std::string program = TESSARO_CLI_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or reading would never see end of file after the child
    // exits.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    // With /dev/full there is nothing to read, and -1 makes every loop treat standard output as
    // finished.
    if (stdoutTo == Stdout::devFull) {
        close(outFd_);
        outFd_ = -1;
    }
    if (result != 0)
        throw std::runtime_error("cannot start " + program);
}

// finish() sets pid_ to -1, so a child already reaped is neither killed nor waited for again.
RunningTessaro::~RunningTessaro() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

void RunningTessaro::readAvailable(int timeoutMs) {
    // poll skips entries with a negative fd, so a stream already closed takes no part.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return;
    std::string* targets[2] = {&out_, &err_};
    int* descriptors[2] = {&outFd_, &errFd_};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP counts as well: once the writer is gone, the read that follows returns 0 and
        // closes the stream.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            targets[i]->append(buffer, static_cast<size_t>(n));
        } else {
            close(*descriptors[i]);
            *descriptors[i] = -1;
        }
    }
}

bool RunningTessaro::waitForLines(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Only newline-terminated lines count, and the wait also ends when standard output reaches end
    // of file; the final count then decides the result.
    while (lines(out_).size() < count && outFd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        readAvailable(static_cast<int>(left.count()));
    }
    return lines(out_).size() >= count;
}

bool RunningTessaro::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && (outFd_ >= 0 || errFd_ >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        readAvailable(static_cast<int>(left.count()));
    }
    return done();
}

void RunningTessaro::signal(int number) { kill(pid_, number); }

bool RunningTessaro::waitForExit(std::chrono::milliseconds timeout) {
    // A pidfd becomes readable when the child ends without reaping it, so finish() can still
    // collect its status with waitpid.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)); // readable once the program ended
    if (exited < 0)
        throw std::runtime_error("pidfd_open failed");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds[2] = {{exited, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // On a timeout the loop comes back round to the deadline check and breaks; standard output
        // is never read here, so a child blocked writing to it stays blocked.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
            continue;
        ended = fds[0].revents & POLLIN;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            const ssize_t n = read(errFd_, buffer, sizeof buffer);
            if (n > 0) {
                err_.append(buffer, static_cast<size_t>(n));
            } else {
                close(errFd_);
                errFd_ = -1;
            }
        }
    }
    close(exited);
    return ended;
}

TessaroResult RunningTessaro::finish() {
    // Draining both pipes to end of file before waitpid lets a child blocked on a full pipe finish
    // writing and exit. For example, SIGKILL (9) gives exit code 137.
    while (outFd_ >= 0 || errFd_ >= 0)
        readAvailable(-1);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    TessaroResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = out_;
    result.err = err_;
    return result;
}

TessaroResult runTessaro(const std::vector<std::string>& args, Stdout stdoutTo) {
    // The temporary's destructor only closes descriptors, because finish() has already reaped the
    // child.
    return RunningTessaro(args, stdoutTo).finish();
}

// Text after the last newline is dropped: "a\nb" gives {"a"}, and "" gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

namespace {

// Starts with one empty cell, so an empty line is one empty cell. Inside quotes a doubled quote is
// one quote and commas stay in the cell, so "a,""b""" gives a,"b".
std::vector<std::string> csvCells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

// Cells are split at runs of two or more spaces, so a single space stays inside a cell: "NAME
// FIRMWARE" gives NAME and FIRMWARE. Trailing spaces leave i at npos and end the loop.
std::vector<std::string> textCells(const std::string& line) {
    std::vector<std::string> cells;
    size_t i = 0;
    while (i < line.size()) {
        size_t gap = line.find("  ", i);
        cells.push_back(line.substr(i, gap == std::string::npos ? std::string::npos : gap - i));
        if (gap == std::string::npos)
            break;
        i = line.find_first_not_of(' ', gap);
    }
    return cells;
}

// The first line names the columns, lower-cased for text tables. A row with the wrong cell count
// fails the test but is still kept, with cells paired only as far as both lists reach.
template <typename Split> std::vector<Record> records(const std::string& text, Split split, bool lowerHeader) {
    const std::vector<std::string> all = lines(text);
    std::vector<Record> result;
    if (all.empty())
        return result;
    std::vector<std::string> header = split(all[0]);
    for (std::string& name : header)
        for (char& c : name)
            c = lowerHeader ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    for (size_t i = 1; i < all.size(); ++i) {
        const std::vector<std::string> cells = split(all[i]);
        EXPECT_EQ(cells.size(), header.size()) << "row: " << all[i];
        Record record;
        for (size_t c = 0; c < header.size() && c < cells.size(); ++c)
            record[header[c]] = cells[c];
        result.push_back(record);
    }
    return result;
}

} // namespace

std::vector<Record> csvRecords(const std::string& text) { return records(text, csvCells, false); }

std::vector<Record> textRecords(const std::string& text) { return records(text, textCells, true); }

// Strings are kept without quotes, other values are kept as dumped JSON (4 gives "4", true gives
// "true"), and null becomes "".
std::vector<Record> jsonRecords(const nlohmann::json& array) {
    std::vector<Record> result;
    for (const auto& object : array) {
        Record record;
        for (const auto& [key, value] : object.items()) {
            if (value.is_string())
                record[key] = value.get<std::string>();
            else if (!value.is_null())
                record[key] = value.dump();
            else
                record[key] = "";
        }
        result.push_back(record);
    }
    return result;
}

} // namespace tessaro::test
