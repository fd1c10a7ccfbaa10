// Runs the tessaro program as a user would, with its standard output and standard error kept
// apart, and reads its output back as data.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tessaro::test {

struct TessaroResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Where the program's standard output leads.
enum class Stdout {
    pipe,     // a pipe the test reads
    fullPipe, // a pipe the test has filled and leaves unread until finish(): every write blocks
    devFull,  // /dev/full: every write fails (ENOSPC)
};

// A started program; its output is read as it comes.
class RunningTessaro {
public:
    explicit RunningTessaro(const std::vector<std::string>& args, Stdout stdoutTo = Stdout::pipe);
    ~RunningTessaro(); // kills the program if it still runs
    RunningTessaro(const RunningTessaro&) = delete;
    RunningTessaro& operator=(const RunningTessaro&) = delete;

    // Reads until standard output holds at least `lines` complete lines or the time is up.
    bool waitForLines(size_t lines, std::chrono::milliseconds timeout);
    // Reads until done() holds for what was read so far or the time is up.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void signal(int number);
    // Waits for the program to end, reading only its standard error meanwhile; false when it
    // still runs when the time is up.
    bool waitForExit(std::chrono::milliseconds timeout);
    // Reads everything until the program ends and returns what it wrote and its exit code.
    TessaroResult finish();
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void readAvailable(int timeoutMs);
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

TessaroResult runTessaro(const std::vector<std::string>& args, Stdout stdoutTo = Stdout::pipe);

// Output as rows of named cells, whatever the format, so one expectation checks all three.
using Record = std::map<std::string, std::string>;
std::vector<Record> csvRecords(const std::string& text);
// A text table: a header of upper-case column names, columns two or more spaces apart.
std::vector<Record> textRecords(const std::string& text);
// The objects of a JSON array, each member as text (numbers as JSON writes them, null as "").
std::vector<Record> jsonRecords(const nlohmann::json& array);

std::vector<std::string> lines(const std::string& text);

} // namespace tessaro::test
