#include "port_table.h"

namespace tessaro::client {

// Any status other than EAPI_STATUS_SUCCESS gives false.
bool readPortTable(std::vector<ListedPort>& ports, std::string& error) {
    return readPortList(ports, error) == EAPI_STATUS_SUCCESS;
}

} // namespace tessaro::client
