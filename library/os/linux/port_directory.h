// Where COM names live on Linux: $TESSARO_PORT_DIR when set and not empty, else /dev.
#pragma once

#include <string>

namespace tessaro::os {

std::string portDirectory();

} // namespace tessaro::os
