// The tests' hand on HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, where a real driver would list its
// ports: value name = the driver's device name, data = the port name.
#pragma once

#include <string>

namespace tessaro::test {

void setSerialCommValue(const std::string& deviceName, const std::string& portName);
void setSerialCommValue(const std::wstring& deviceName, const std::wstring& portName);
void deleteSerialCommValue(const std::string& deviceName);
// Removes the value whose data is portName, if there is one (the tests name each port once).
void deleteSerialCommPort(const std::string& portName);
// Removes every value, so that no test sees another test's ports.
void clearSerialComm();

} // namespace tessaro::test
