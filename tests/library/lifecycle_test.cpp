// Loading and unloading the library: the range file is read at every load, the registry
// starts empty, and an unload leaves nothing of the library behind.
#include "library_fixture.h"

#include "catalogue_text.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#ifndef _WIN32
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace tessaro::test {
namespace {

using EApiCommon::IatAI;

std::string rangeOfChannel0(IatAI* device, EApiStatus_t* status) {
    _AI_VALRANGE_INFO_ info{};
    info.size = sizeof info;
    *status = device->getValRange(&info, 0);
    return std::to_string(info.minimum) + "~" + std::to_string(info.maximum) + info.unitText;
}

class LifecycleTest : public LibraryTest {};

TEST_F(LifecycleTest, EveryLoadStartsAfreshAndAnUnloadReallyUnloads) {
    writeRangeFile(exampleCatalogue());
    addModule("COM3");
    load();
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    EApiStatus_t status = 0;
    EXPECT_EQ(rangeOfChannel0(device, &status), "0~10V");
    EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
    ASSERT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
    unload();
    EXPECT_FALSE(TessaroLibrary::isResident());

    // The same code now means something else.
    writeRangeFile(R"({"TQM-5502AI": {"fwVerOrder": ["1.00"], "rangeInfo": {
        "0A": {"valRangeCode": "0A", "minValue": -5, "maxValue": 5, "unit": "V", "fwVer": "1.00"}}}})");
    load();
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(internals(device).refCount, 1); // the registry started empty
    EXPECT_EQ(rangeOfChannel0(device, &status), "-5~5V");
    EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
}

TEST_F(LifecycleTest, WithoutARangeFileTheRegistryWorksAndRangesFail) {
    addModule("COM3");
    StdoutCapture out;
    load();
    EXPECT_EQ(out.finish(), "Cannot find AI value range info!\n");
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    EApiStatus_t status = 0;
    rangeOfChannel0(device, &status);
    EXPECT_EQ(status, EAPI_STATUS_ERROR);
    _AI_VALRANGE_INFO_ info{};
    info.size = sizeof info;
    info.maximum = 10;
    std::strcpy(info.unitText, "V");
    EXPECT_EQ(device->setValRange(&info, 0), EAPI_STATUS_ERROR);
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
}

TEST_F(LifecycleTest, UnloadClosesDevicesCallersStillHold) {
    writeRangeFile(exampleCatalogue());
    addModule("COM3");
    addModule("COM4", eightChannelModule());
    load(); // the first load maps the C++ runtime's own descriptors, if any
    unload();
    const size_t before = openHandleCount();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        load();
        IatAI* a = nullptr;
        IatAI* b = nullptr;
        ASSERT_EQ(lib().getDevice(&a, "COM3"), EAPI_STATUS_SUCCESS);
        ASSERT_EQ(lib().getDevice(&b, "COM4"), EAPI_STATUS_SUCCESS);
        EXPECT_FALSE(portIsFree(portPath("COM3")));
        unload(); // without giving the devices back
        EXPECT_TRUE(portIsFree(portPath("COM3")));
        EXPECT_TRUE(portIsFree(portPath("COM4")));
    }
    EXPECT_EQ(openHandleCount(), before);
}

#ifndef _WIN32
TEST_F(LifecycleTest, AProcessThatExitsWhileAThreadIsInsideADeviceEndsCleanly) {
    auto& module = addModule("COM3");
    // Under AddressSanitizer a device freed under the reading thread ends the host with a
    // report and a failure status instead. A program that links the library has it set up
    // before its own start, and its exit runs in another order than after a dlopen.
    for (const char* host : {TESSARO_LIBRARY_HOST, TESSARO_LINKED_LIBRARY_HOST}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(runProgram({host, TESSARO_TEST_LIBRARY, "exit-while-reading", "COM3"}), 0);
        EXPECT_TRUE(portIsFree(module.portPath()));
    }
}
#endif

#ifndef _WIN32
// Whether the terminal at path is in exclusive mode. Root opens it all the same and reads the
// flag; anyone else is turned away, which says the same.
bool terminalIsExclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    const bool read = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return read && exclusive != 0;
}

// Forks a child that ends at once through exit(), which runs the library's exit hook as the end
// of any program does. Returns the child's exit status, or -1 when it has not ended within
// `limit` (it is killed then).
int exitStatusOfAForkedChild(std::chrono::milliseconds limit) {
    std::cout.flush();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        std::exit(0);
    if (child < 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child shares the holder's open port; its end must not undo the holder's exclusive mode,
// which would let any program open the port under the holder.
TEST_F(LifecycleTest, AForkedChildsExitLeavesThePortExclusiveToItsHolder) {
    addModule("COM3");
    load();
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    ASSERT_TRUE(terminalIsExclusive(portPath("COM3")));

    EXPECT_EQ(exitStatusOfAForkedChild(std::chrono::seconds(5)), 0);
    EXPECT_TRUE(terminalIsExclusive(portPath("COM3")));
    EXPECT_FALSE(portIsFree(portPath("COM3")));
    EXPECT_EQ(readText([&](char* t, uint32_t* n) { return device->getValue(t, n, 0); }), "+01.250");

    ASSERT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
    EXPECT_FALSE(terminalIsExclusive(portPath("COM3"))) << "the holder itself undoes it";
}

// The child inherits the port's lock as the reading thread holds it, but not the thread that
// would let go of it: its exit must not wait for it.
TEST_F(LifecycleTest, AChildForkedDuringAnExchangeEndsAtOnce) {
    auto& module = addModule("COM3");
    load();
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    const size_t identityCommands = module.received().size();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            char text[64];
            uint32_t length = sizeof text;
            device->getValue(text, &length, 0);
        }
    });
    // The second read's command has arrived: the reader is inside that exchange, lock held,
    // for the 200 ms until it reads the reply.
    const bool reading = module.waitForCommands(identityCommands + 2, std::chrono::seconds(5));
    const int status = reading ? exitStatusOfAForkedChild(std::chrono::seconds(2)) : -3;
    stop.store(true);
    reader.join();
    EXPECT_TRUE(reading);
    EXPECT_EQ(status, 0) << "-1: the child was still running after 2 s";
    EXPECT_TRUE(terminalIsExclusive(portPath("COM3")));
    EXPECT_EQ(lib().delDeviceByAddr(&device), EAPI_STATUS_SUCCESS);
}
#endif

// Range files that are not plain catalogues: none may hang or swell a load, each is reported
// with its reason, and range operations then answer EAPI_STATUS_ERROR.
class UnusableRangeFileTest : public LifecycleTest {
protected:
    // Loads the library in the background; a load that blocks fails the test instead of
    // hanging it, and is set free by writing to the FIFO it waits on.
    std::string loadAndCapture() {
        StdoutCapture out;
        auto loading = std::async(std::launch::async, [&] { load(); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the load blocked on the range file";
#ifndef _WIN32
            const int writer = open(rangeFileName, O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
#endif
            loading.wait();
        }
        return out.finish();
    }

    void expectRangesRefused() {
        IatAI* device = nullptr;
        ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
        EApiStatus_t status = 0;
        rangeOfChannel0(device, &status);
        EXPECT_EQ(status, EAPI_STATUS_ERROR);
        lib().delDeviceByAddr(&device);
    }
};

TEST_F(UnusableRangeFileTest, AFifoOrADirectoryIsRefusedWithoutWaiting) {
    addModule("COM3");
#ifndef _WIN32
    ASSERT_EQ(mkfifo(rangeFileName, 0600), 0);
    EXPECT_EQ(loadAndCapture(), "[tessaro][initFunc][79] not a regular file: ai_value_range_info.json\n"
                                "Failed to parse AI value range info!\n");
    expectRangesRefused();
    unload();
    removeRangeFile();
#endif

    ASSERT_TRUE(std::filesystem::create_directory(rangeFileName));
    EXPECT_EQ(loadAndCapture(), "[tessaro][initFunc][79] not a regular file: ai_value_range_info.json\n"
                                "Failed to parse AI value range info!\n");
    expectRangesRefused();
    unload();
    std::filesystem::remove(rangeFileName);
}

TEST_F(UnusableRangeFileTest, AFileBeyondTheSizeLimitIsRefusedOneAtTheLimitRead) {
    addModule("COM3");
    const std::string catalogue = exampleCatalogue();
    // The catalogue's first value is all a load reads of a good file; padding after it makes
    // the file as long as wanted.
    const auto padded = [&](size_t size) { return catalogue + std::string(size - catalogue.size(), ' '); };

    writeRangeFile(padded(maxCatalogueBytes + 1));
    EXPECT_EQ(loadAndCapture(), "[tessaro][initFunc][79] the range file is larger than " +
                                    std::to_string(maxCatalogueBytes) + " bytes\n"
                                    "Failed to parse AI value range info!\n");
    expectRangesRefused();
    unload();

    writeRangeFile(padded(maxCatalogueBytes));
    EXPECT_EQ(loadAndCapture(), "");
    IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    EApiStatus_t status = 0;
    EXPECT_EQ(rangeOfChannel0(device, &status), "0~10V");
    EXPECT_EQ(status, EAPI_STATUS_SUCCESS);
    lib().delDeviceByAddr(&device);
}

} // namespace
} // namespace tessaro::test
