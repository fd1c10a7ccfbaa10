// The identity the library keeps in its device record, read without an exchange. The device
// objects the library hands out are its own EApiCommon::atAI; the client layer is built with
// the library's header and ships with that library (the packages pin the version), so it can
// read the record through the header's inline accessor.
#include "device.h"
#include "module.h"

namespace tessaro::client {

// The object's type information stays hidden inside the library, where UBSan's vptr check
// cannot follow it: this unit is built without that check (client/CMakeLists.txt).
RecordedIdentity Module::recordedIdentity() const {
    const auto& device = *static_cast<const EApiCommon::atAI*>(device_);
    const EApiCommon::atAI::RecordedIdentity record = device.recordedIdentity();
    return {record.devName, record.fwVersion, record.channelNum};
}

} // namespace tessaro::client
