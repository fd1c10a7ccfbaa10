// Serial port names on Linux: the COM<n> entries of the library's port directory that lead to
// a character device, the same table the library enumerates. Users make the entries with udev
// SYMLINK rules or plain links to ttyUSB*.
#include "os/platform.h"

#include "os/device_path.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace Vorlith::os {

namespace {

bool isPortName(const char* name) {
    if (std::strncmp(name, "COM", 3) != 0 || name[3] == '\0')
        return false;
    for (const char* c = name + 3; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

} // namespace

PortListing listSerialPorts() {
    PortListing listing;
    listing.source = tessaro::os::portDirectory(); // where the library opens its ports
    // Closed on every way out, a throwing allocation included.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(listing.source.c_str()), closedir);
    if (!dir) {
        listing.failed = true;
        listing.failure = "Cannot list serial ports in " + listing.source + ": " + std::strerror(errno);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) {
                listing.failed = true;
                listing.failure = "Cannot list serial ports in " + listing.source + ": " + std::strerror(errno);
                listing.names.clear();
            }
            break;
        }
        if (!isPortName(entry->d_name))
            continue;
        // stat follows links: a dangling COM link or a plain file is no port.
        struct stat info {};
        const std::string path = listing.source + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
            listing.names.emplace_back(entry->d_name);
    }
    return listing;
}

} // namespace Vorlith::os
