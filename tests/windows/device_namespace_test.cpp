// Port names reach CreateFileA as "\\.\" + name: whatever a name holds, it must name a device
// there and never a file, a drive or another namespace.
#include "library_fixture.h"

namespace tessaro::test {
namespace {

using namespace std::string_literals;

class DeviceNamespaceTest : public LibraryTest {};

TEST_F(DeviceNamespaceTest, NamesThatWouldLeaveTheDeviceNamespaceOpenNothing) {
    auto& com3 = addModule("COM3");
    auto& com4 = addModule("COM4");
    load();
    // A separator, a drive colon or a NUL byte before a name the registry maps to a slot.
    const std::string names[] = {"..\\COM4", "x/COM3", "C:COM3", "c:\\x\\COM3", "COM4\0COM3"s, "\\COM3"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        StdoutCapture out;
        EApiCommon::IatAI* device = nullptr;
        EXPECT_EQ(lib().getDevice(&device, name), EAPI_STATUS_ERROR);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(out.finish(), "COM connect err=0x8 \nFailed to connect " + name + "\n");
    }
    for (auto* module : {&com3, &com4}) {
        EXPECT_TRUE(module->received().empty()) << module->portPath();
        EXPECT_TRUE(portIsFree(module->portPath())) << module->portPath();
    }
}

} // namespace
} // namespace tessaro::test
