// What the Windows serial port layer sets on a COM port, read back through the handle of the
// library's own device object.
#include "library_fixture.h"

#include <windows.h>

namespace tessaro::test {
namespace {

class SerialPortTest : public LibraryTest {
protected:
    // Registers a module on COM3 and loads the library before asking for the device; if the
    // assertion fails here, device_ stays null.
    void SetUp() override {
        addModule("COM3");
        load();
        ASSERT_EQ(lib().getDevice(&device_, "COM3"), EAPI_STATUS_SUCCESS);
    }
    // The device is released before the fixture's own teardown, and only when SetUp obtained one.
    void TearDown() override {
        if (device_)
            lib().delDeviceByAddr(&device_);
        LibraryTest::TearDown();
    }
    HANDLE port() const {
        // The handle is stored as an integer; going through intptr_t turns it back into a
        // pointer-sized HANDLE.
        return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(internals(device_).port->handle));
    }
    DCB lineSettings() const {
        // DCBlength must be set before GetCommState. EXPECT is used rather than ASSERT because a
        // fatal assertion cannot be used in a function that returns a value.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        EXPECT_TRUE(GetCommState(port(), &dcb));
        return dcb;
    }

private:
    EApiCommon::IatAI* device_ = nullptr;
};

TEST_F(SerialPortTest, LineSettingsTimeoutsAndEventMaskReachThePort) {
    const DCB dcb = lineSettings();
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_EQ(dcb.XonChar, 0x13);
    EXPECT_EQ(dcb.XoffChar, 0x19);

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(port(), &timeouts));
    // A read interval of MAXDWORD with both read totals at zero makes a read return at once with
    // whatever bytes are already buffered.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    // A write may take 50 ms per byte plus 200 ms, so 10 bytes may take 700 ms.
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 50u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 200u);

    // The mask is preset to a nonzero value, so reading 0 below proves that GetCommMask wrote it.
    DWORD mask = 0xFFFF;
    ASSERT_TRUE(GetCommMask(port(), &mask));
    EXPECT_EQ(mask, 0u);
}

TEST_F(SerialPortTest, DtrAndRtsAreHeldLow) {
    if (!exclusiveOpenEnforced()) // the same test tells wine apart
        GTEST_SKIP() << "wine reads DTR and RTS back as enabled on a pseudo-terminal";
    const DCB dcb = lineSettings();
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fDsrSensitivity);
}

} // namespace
} // namespace tessaro::test
