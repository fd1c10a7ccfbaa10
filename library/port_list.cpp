/*
 * Reads the system's port table, sorts it with portNameLess, and marks as tried the first
 * maxListedPorts entries whose device name contains VCP. listSerialPorts reduces that listing to
 * the names of the tried ports.
 */
#include "port_list.h"

#include "os/port_table.h"
#include "port_name.h"

#include <algorithm>

namespace tessaro {

bool portNameLess(const std::string& a, const std::string& b) {
    // Length decides first, so COM9 (4 characters) sorts before COM10 (5), which a plain byte
    // comparison would put after it.
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

EApiStatus_t readPortList(std::vector<ListedPort>& ports, std::string& reason) {
    ports.clear();
    std::vector<os::PortTableEntry> table;
    if (os::readPortTable(table, reason) != EAPI_STATUS_SUCCESS)
        return EAPI_STATUS_ERROR;
    // Sorting all of them before marking the first 32 makes the cut independent of the
    // order in which the system happens to list its ports.
    std::sort(table.begin(), table.end(), [](const os::PortTableEntry& a, const os::PortTableEntry& b) {
        return portNameLess(a.portName, b.portName);
    });
    size_t tried = 0;
    for (auto& entry : table) {
        const bool vcp = isVcpDeviceName(entry.deviceName);
        // Only VCP entries advance tried, so other ports stay in the list unmarked and never use
        // up one of the 32.
        ports.push_back({std::move(entry.portName), std::move(entry.deviceName), vcp && tried < maxListedPorts});
        if (vcp)
            ++tried;
    }
    return EAPI_STATUS_SUCCESS;
}

EApiStatus_t listSerialPorts(std::string (&names)[maxListedPorts]) {
    std::vector<ListedPort> ports;
    std::string reason;
    if (readPortList(ports, reason) != EAPI_STATUS_SUCCESS)
        return EAPI_STATUS_ERROR;
    size_t kept = 0;
    for (const ListedPort& port : ports)
        if (port.tried)
            names[kept++] = port.portName;
    // kept is at most maxListedPorts because readPortList marks no more entries than that.
    for (size_t i = kept; i < maxListedPorts; ++i)
        names[i].clear();
    return EAPI_STATUS_SUCCESS;
}

} // namespace tessaro
