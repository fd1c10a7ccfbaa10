// The port table as the library lists it (same name rule, same limits, same order), for front
// ends that show it: tessaro list --all.
#pragma once

#include "port_list.h"

#include <string>
#include <vector>

namespace tessaro::client {

using tessaro::ListedPort;

// Every entry of the port table in scanning order, each with whether EApiAIGetDevices tries
// it; false with a sentence when the library would refuse the listing too.
bool readPortTable(std::vector<ListedPort>& ports, std::string& error);

} // namespace tessaro::client
