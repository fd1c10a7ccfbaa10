// Why an open failed, told from what is at the port: the library's failure alone says nothing
// of it. Each case builds what a user meets (a missing port, a plain file, a port another
// program holds, a terminal nobody answers on) without any module.
#include "open_failure.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using tessaro::client::diagnoseOpenFailure;
using tessaro::client::OpenFailure;
using tessaro::test::IsolatedDir;

// A pseudo-terminal linked into the port directory as `name`, as a USB adapter's port would be.
class Terminal {
public:
    Terminal(const IsolatedDir& dir, const std::string& name) {
        char path[256];
        if (openpty(&master_, &slave_, path, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        fs::create_symlink(path, dir.portDir() + "/" + name);
        path_ = path;
    }
    ~Terminal() {
        close(slave_);
        close(master_);
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

TEST(OpenFailure, TellsFromThePortWhyTheLibraryCouldNotOpenIt) {
    IsolatedDir dir;
    std::ofstream(dir.portDir() + "/COM4") << "a plain file";
    const Terminal quiet(dir, "COM5");
    const Terminal held(dir, "COM6");
    tessaro::test::PortHolder holder(dir.portDir() + "/COM6");

    struct Case {
        const char* port;
        EApiStatus_t status;
        OpenFailure reason;
        std::string sentence;
    };
    for (const Case& c : {
             Case{"COM3", EAPI_STATUS_ERROR, OpenFailure::noSuchPort,
                  "no such port (" + dir.portDir() + "/COM3 does not exist)"},
             Case{"COM4", EAPI_STATUS_ERROR, OpenFailure::notATerminal, dir.portDir() + "/COM4 is not a serial port"},
             Case{"COM5", EAPI_STATUS_ERROR, OpenFailure::noModuleAnswered, "no module answered"},
             Case{"COM6", EAPI_STATUS_ERROR, OpenFailure::heldByAnotherProgram, "port is in use by another program"},
             Case{"COM99", EAPI_STATUS_INVALID_PARAMETER, OpenFailure::badName, "not a valid port name (COM1 to COM32)"},
             Case{"../COM5", EAPI_STATUS_ERROR, OpenFailure::badName,
                  "not a valid port name: a port is a name such as COM3, not a path"},
             Case{"COM5", EAPI_STATUS_UNSUPPORTED, OpenFailure::refused, "the library refused the port (0xFFFFFCFF)"},
         }) {
        const auto diagnosis = diagnoseOpenFailure(c.port, c.status);
        EXPECT_EQ(diagnosis.reason, c.reason) << c.port;
        EXPECT_EQ(diagnosis.sentence, c.sentence) << c.port;
    }
    // The look left nothing held: the quiet port can be locked at once.
    const int fd = open(quiet.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST(OpenFailure, APortThisProcessHoldsIsNotBlamedOnAnotherProgram) {
    IsolatedDir dir;
    const Terminal held(dir, "COM7");
    tessaro::test::PortHolder holder(held.path()); // as the library holds a port we opened
    tessaro::client::notePortHeld("COM7");
    const auto diagnosis = diagnoseOpenFailure("xCOM7", EAPI_STATUS_ERROR); // xCOM7 shares slot 7
    tessaro::client::notePortReleased("COM7");
    EXPECT_EQ(diagnosis.reason, OpenFailure::heldByThisProcess);
    EXPECT_EQ(diagnoseOpenFailure("COM7", EAPI_STATUS_ERROR).reason, OpenFailure::heldByAnotherProgram);
}

TEST(OpenFailure, EveryReasonHasASentenceOfItsOwn) {
    std::set<std::string> sentences;
    for (OpenFailure reason : {OpenFailure::none, OpenFailure::badName, OpenFailure::noSuchPort, OpenFailure::notATerminal,
                               OpenFailure::heldByAnotherProgram, OpenFailure::heldByThisProcess,
                               OpenFailure::noModuleAnswered, OpenFailure::refused})
        EXPECT_TRUE(sentences.insert(tessaro::client::openFailureText(reason)).second)
            << tessaro::client::openFailureText(reason);
}

} // namespace
