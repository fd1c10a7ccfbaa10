// What every test process needs to stay apart from the others under ctest -j: a fresh
// working directory (where the tests' copy of the library looks for its range file) with a
// port directory of its own, and a way to read what the library writes to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::test {

// Creates a fresh directory, makes it the working directory, creates "ports" inside it and
// points TESSARO_PORT_DIR there. Restores the previous working directory and removes the
// directory on destruction.
class IsolatedDir {
public:
    IsolatedDir();
    ~IsolatedDir();
    IsolatedDir(const IsolatedDir&) = delete;
    IsolatedDir& operator=(const IsolatedDir&) = delete;

    const std::string& path() const { return path_; }
    const std::string& portDir() const { return portDir_; }

private:
    std::string previous_;
    std::string path_;
    std::string portDir_;
};

// The range file the tests' copy of the library reads at load: ./ai_value_range_info.json.
inline constexpr const char* rangeFileName = "ai_value_range_info.json";
void writeRangeFile(const std::string& contents);
void removeRangeFile();
// The example catalogue shipped in examples/.
std::string exampleCatalogue();

// A file's whole contents; empty when it cannot be read.
std::string readFile(const std::string& path);

// While it lives, the range file is one that this thread may not open, whoever runs the
// tests: on Linux it loses its permissions and the thread its power to override them (root
// reads a file of mode 0000 otherwise); on Windows it is held open without sharing.
class UnreadableRangeFile {
public:
    UnreadableRangeFile();
    ~UnreadableRangeFile();
    UnreadableRangeFile(const UnreadableRangeFile&) = delete;
    UnreadableRangeFile& operator=(const UnreadableRangeFile&) = delete;

    // How the system words the refusal ("Permission denied"; "error 32" for the sharing
    // violation on Windows).
    static std::string refusal();

private:
    std::intptr_t state_ = -1;
};

// Redirects file descriptor 1 (printf and std::cout alike) into a file until finish().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Restores standard output and returns everything written meanwhile.
    std::string finish();

private:
    int saved_ = -1;
    std::string file_;
};

// Whether the port at path is free: no exclusive hold (Linux), no other process with its
// terminal open (Windows tests under wine).
bool portIsFree(const std::string& path);

// Runs a program in this process's working directory and environment and waits for it.
// Returns its exit status, or 128 + the signal that ended it.
int runProgram(const std::vector<std::string>& arguments);

// Another program's exclusive hold on the port at path, for as long as the object lives.
class PortHolder {
public:
    explicit PortHolder(const std::string& portPath);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    std::intptr_t handle_ = -1;
};

// Whether the platform keeps a second opener off a port that is open. wine does not: a second
// CreateFileA without sharing succeeds there, so such tests only run on Windows itself.
bool exclusiveOpenEnforced();
inline constexpr const char* noExclusiveOpenUnderWine =
    "wine lets a second CreateFileA open a COM port that is open without sharing";

// An entry of the system's port table with no module behind it (Linux: a link in the port
// directory to a device that is no terminal; Windows: a SERIALCOMM value only).
void addPortTableEntry(const IsolatedDir& dir, const std::string& portName, const std::string& deviceName);
void removePortTableEntry(const IsolatedDir& dir, const std::string& portName);

// Descriptors (Linux) or handles (Windows) the process has open.
size_t openHandleCount();

} // namespace tessaro::test
