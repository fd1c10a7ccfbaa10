// Test isolation on Windows: a fresh working directory per test, the control session that
// runs its simulated modules, and an empty SERIALCOMM key.
#include "test_env.h"

#include "control_protocol.h"
#include "control_session.h"
#include "serial_comm.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tessaro::test {

namespace {

std::string uniqueName(const char* stem) {
    static std::atomic<unsigned> counter{0};
    return std::string(stem) + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

ControlSession* session = nullptr;

} // namespace

IsolatedDir::IsolatedDir() : previous_(fs::current_path().string()) {
    path_ = (fs::temp_directory_path() / uniqueName("tessaro-test-")).string();
    fs::create_directory(path_);
    session = new ControlSession();
    ControlSession::setCurrent(session);
    portDir_ = session->portDir();
    clearSerialComm();
    fs::current_path(path_);
}

IsolatedDir::~IsolatedDir() {
    clearSerialComm();
    ControlSession::setCurrent(nullptr);
    delete session; // the server stops whatever modules are left
    session = nullptr;
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

StdoutCapture::StdoutCapture() {
    std::cout.flush();
    std::fflush(stdout);
    file_ = (fs::temp_directory_path() / uniqueName("tessaro-stdout-")).string();
    const int fd = _open(file_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file_);
    saved_ = _dup(_fileno(stdout));
    _dup2(fd, _fileno(stdout));
    _close(fd);
}

std::string StdoutCapture::finish() {
    if (saved_ < 0)
        return {};
    std::cout.flush();
    std::fflush(stdout);
    _dup2(saved_, _fileno(stdout));
    _close(saved_);
    saved_ = -1;
    // Text mode: the C runtime wrote "\n" as "\r\n"; read it back as the program wrote it.
    std::ifstream in(file_);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::remove(file_.c_str());
    return text.str();
}

StdoutCapture::~StdoutCapture() { finish(); }

// wine keeps no port exclusive, so "free" means that no process has its terminal open,
// which the Linux side can see.
bool portIsFree(const std::string& path) {
    return ControlSession::current().request({"held", sim::control::encode(path)}).at(0) == "0";
}

PortHolder::PortHolder(const std::string& portPath) {
    const std::string device = "\\\\.\\" + baseName(portPath);
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot hold " + device);
    handle_ = reinterpret_cast<std::intptr_t>(port);
}

PortHolder::~PortHolder() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

// Without sharing, every other open of the file fails while this handle lives, an
// administrator's included.
UnreadableRangeFile::UnreadableRangeFile() {
    HANDLE file = CreateFileA(rangeFileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot hold the range file");
    state_ = reinterpret_cast<std::intptr_t>(file);
}

UnreadableRangeFile::~UnreadableRangeFile() { CloseHandle(reinterpret_cast<HANDLE>(state_)); }

std::string UnreadableRangeFile::refusal() { return "error " + std::to_string(ERROR_SHARING_VIOLATION); }

bool exclusiveOpenEnforced() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

// Listed by the system, but nothing answers to the name: CreateFileA fails as for a missing port.
void addPortTableEntry(const IsolatedDir&, const std::string& portName, const std::string& deviceName) {
    setSerialCommValue(deviceName, portName);
}

void removePortTableEntry(const IsolatedDir&, const std::string& portName) { deleteSerialCommPort(portName); }

size_t openHandleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

} // namespace tessaro::test
