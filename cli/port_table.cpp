/*
 * Builds the port table for list --all. It reads the directory's entries, keeps those named COM
 * plus digits that stat to a character device, records each one's first link hop and whether that
 * names a VCP device, and sorts the result in the library's scan order.
 */
#include "port_table.h"

#include "port_names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {

namespace {

// Only uppercase COM followed by digits. The size check refuses a bare COM, which all_of alone
// would pass on its empty range.
bool isComEntry(const std::string& name) {
    return name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
           std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool containsVcp(std::string text) {
    // Works on an uppercased copy, so vcp and Vcp also match.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text.find("VCP") != std::string::npos;
}

} // namespace

bool readPortTable(const std::string& directory, std::vector<PortTableEntry>& entries, std::string& error) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        error = "cannot read the port directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = directory + "/" + name;
        // stat follows links, so a link counts when its target is a character device.
        struct stat target {};
        if (!isComEntry(name) || stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
            continue;
        std::string device = path;
        char link[4096];
        // readlink reads one hop and fails on a plain device node, which leaves the path itself as
        // the device name.
        if (const ssize_t length = readlink(path.c_str(), link, sizeof link); length > 0)
            device.assign(link, static_cast<size_t>(length));
        entries.push_back({name, device, containsVcp(device)});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const PortTableEntry& a, const PortTableEntry& b) { return portNameLess(a.port, b.port); });
    return true;
}

} // namespace tessaro::cli
