/*
 * Keeps each Linux test process apart from the others. IsolatedDir gives it a temporary working
 * directory with a port directory exported through TESSARO_PORT_DIR, and StdoutCapture points
 * descriptor 1 at a temporary file until finish(). UnreadableRangeFile makes the range file
 * unopenable for the calling thread by clearing its mode and dropping the thread's file-override
 * capabilities, then restores both on destruction. The remaining helpers spawn programs, probe and
 * hold ports with flock, fake port-table entries as symlinks and count open descriptors.
 */
#include "test_env.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <linux/capability.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tessaro::test {

// previous_ is read in the initializer, before the working directory changes, so the destructor
// can go back to it.
IsolatedDir::IsolatedDir() : previous_(fs::current_path().string()) {
    std::string templ = (fs::temp_directory_path() / "tessaro-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place inside templ's buffer, which is why path_ is taken from
    // templ afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    portDir_ = path_ + "/ports";
    fs::create_directory(portDir_);
    // The library looks for its range file relative to the working directory, so it now finds it
    // in this fresh directory.
    fs::current_path(path_);
    setenv("TESSARO_PORT_DIR", portDir_.c_str(), 1);
}

IsolatedDir::~IsolatedDir() {
    // These error_code overloads keep the destructor from throwing. The old directory is restored
    // before this one is removed.
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
    unsetenv("TESSARO_PORT_DIR");
}

StdoutCapture::StdoutCapture() {
    // Both the C++ and the C buffers are flushed so that output written earlier reaches the real
    // stdout and not the capture file.
    std::cout.flush();
    std::fflush(stdout);
    char templ[] = "/tmp/tessaro-stdout-XXXXXX";
    int fd = mkstemp(templ);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    file_ = templ;
    // saved_ keeps the original stdout open. After dup2, descriptor 1 refers to the file, so the
    // temporary fd is no longer needed.
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

std::string StdoutCapture::finish() {
    // saved_ is -1 once finished, so the destructor's call after an explicit finish() does
    // nothing.
    if (saved_ < 0)
        return {};
    // This flush must come before dup2, or buffered output would go to the restored stdout instead
    // of the file.
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(file_.c_str());
    return text.str();
}

StdoutCapture::~StdoutCapture() { finish(); }

namespace {

// The capabilities that let a process open a file its mode forbids. Capabilities belong to a
// thread: only the calling thread loses them, and it can take them back from its permitted set.
constexpr unsigned overrideCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Holds a snapshot of the calling thread's capability sets; pid 0 in the header means the caller.
// Version 3 spreads each set over two 32-bit words, so a capability picks word cap / 32 and bit
// cap % 32; capability 33, for example, is word 1, bit 1.
struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};

    Capabilities() {
        if (syscall(SYS_capget, &header, data) != 0)
            throw std::runtime_error("capget failed");
    }
    bool effective(unsigned cap) const { return data[cap / 32].effective & (1u << (cap % 32)); }
    void setEffective(unsigned cap, bool on) {
        if (on)
            data[cap / 32].effective |= 1u << (cap % 32);
        else
            data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    // Writes all three sets back unchanged except for effective. Because permitted keeps the
    // dropped capabilities, they can be raised again later.
    void apply() {
        if (syscall(SYS_capset, &header, data) != 0)
            throw std::runtime_error("capset failed");
    }
};

} // namespace

UnreadableRangeFile::UnreadableRangeFile() {
    if (chmod(rangeFileName, 0) != 0)
        throw std::runtime_error("cannot take the range file's permissions away");
    Capabilities caps;
    // Bit i records that overrideCapabilities[i] was effective: as root both are usually set,
    // giving 3, while an unprivileged run gives 0, so the destructor raises nothing.
    std::intptr_t dropped = 0;
    for (size_t i = 0; i < std::size(overrideCapabilities); ++i) {
        if (caps.effective(overrideCapabilities[i])) {
            dropped |= std::intptr_t{1} << i;
            caps.setEffective(overrideCapabilities[i], false);
        }
    }
    caps.apply();
    state_ = dropped;
}

UnreadableRangeFile::~UnreadableRangeFile() {
    // Raises again only the capabilities that the constructor dropped. Then it gives the file mode
    // 0600 so it can be read and removed again.
    Capabilities caps;
    for (size_t i = 0; i < std::size(overrideCapabilities); ++i)
        if (state_ & (std::intptr_t{1} << i))
            caps.setEffective(overrideCapabilities[i], true);
    caps.apply();
    chmod(rangeFileName, 0600);
}

// This is the text that strerror gives for the EACCES an open of the file now fails with.
std::string UnreadableRangeFile::refusal() { return std::strerror(EACCES); }

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so arguments[0] must be a path. Passing environ hands over
    // TESSARO_PORT_DIR and the rest of this process's environment.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments.at(0));
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    // A child killed by SIGKILL (9) yields 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool portIsFree(const std::string& path) {
    // O_NONBLOCK stops the open from waiting on a serial line and O_NOCTTY keeps it from becoming
    // the controlling terminal. A port that cannot be opened counts as not free.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB fails at once if another open file description holds the lock. Closing fd drops the
    // lock taken for the probe.
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

PortHolder::PortHolder(const std::string& portPath) {
    int fd = open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // On failure the descriptor is closed here, since a constructor that throws gets no
    // destructor.
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot hold " + portPath);
    }
    // The descriptor stays open, and with it the flock, until the destructor closes it.
    handle_ = fd;
}

PortHolder::~PortHolder() { close(static_cast<int>(handle_)); }

bool exclusiveOpenEnforced() { return true; }

// The port directory is the port table: portDir/portName -> deviceName -> /dev/null, a
// character device that is no terminal.
void addPortTableEntry(const IsolatedDir& dir, const std::string& portName, const std::string& deviceName) {
    // The device link is made first. The port link's target is the relative name deviceName,
    // resolved inside the port directory. create_symlink throws if either name exists already.
    fs::create_symlink("/dev/null", dir.portDir() + "/" + deviceName);
    fs::create_symlink(deviceName, dir.portDir() + "/" + portName);
}

void removePortTableEntry(const IsolatedDir& dir, const std::string& portName) {
    // Only the port link is removed and the device link stays, so the same deviceName cannot be
    // added a second time.
    fs::remove(dir.portDir() + "/" + portName);
}

// The count includes the "." and ".." entries and the descriptor that opendir itself holds, so it
// is meant for comparing two counts.
size_t openHandleCount() {
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir("/proc/self/fd"), closedir);
    if (!fds)
        throw std::runtime_error(std::string("cannot list /proc/self/fd: ") + std::strerror(errno));
    size_t count = 0;
    while (readdir(fds.get()))
        ++count;
    return count;
}

} // namespace tessaro::test
