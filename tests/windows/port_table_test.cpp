// The port table as SERIALCOMM gives it: texts that the 8-bit conversion cannot carry.
#include "library_fixture.h"
#include "serial_comm.h"

namespace tessaro::test {
namespace {

class PortTableTest : public LibraryTest {};

// A value whose name or port name has no 8-bit form names no port that could be opened: it is
// left out, and the ports around it are still listed.
TEST_F(PortTableTest, EntriesWithoutAnEightBitFormAreLeftOut) {
    addModule("COM2", twoChannelModule(), "ttyVCP2");
    setSerialCommValue(L"\\Device\\VCP\x03A9", L"COM5");
    setSerialCommValue(L"\\Device\\VCP6", L"COM\x0663");
    load();
    EApiCommon::IatAI* devices[4] = {};
    uint32_t count = 4;
    StdoutCapture out;
    ASSERT_EQ(lib().getDevices(devices, &count), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(out.finish(), "");
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(readText([&](char* t, uint32_t* l) { return devices[0]->getPortName(t, l); }), "COM2");
    lib().delDeviceByAddr(&devices[0]);
}

} // namespace
} // namespace tessaro::test
