// The port table as list --all shows it: the COM entries of the port directory that lead to
// a character device, each with its driver's device name (the first hop of its link) and
// whether EApiAIGetDevices tries it (the device name contains VCP, in any case). Nothing is
// opened.
#pragma once

#include <string>
#include <vector>

namespace tessaro::cli {

struct PortTableEntry {
    std::string port;
    std::string device;
    bool qualifies = false;
};

// The entries in the library's scanning order; false with a reason when the directory cannot
// be read.
bool readPortTable(const std::string& directory, std::vector<PortTableEntry>& entries, std::string& error);

} // namespace tessaro::cli
