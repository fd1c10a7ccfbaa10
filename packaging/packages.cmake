# The Debian packages, one install component each: the one place that lists them. To add a
# package, add a tessaro_package() call here and install its files with COMPONENT <name>.
#
#   tessaro_package(<name> SECTION <section> SUMMARY <line> DESCRIPTION <text>
#                   [DEPENDS <package>...])
#
# DEPENDS names other packages of this list (they become "<package> (= <version>)"); the
# shared libraries a package's programs link are found by dpkg-shlibdeps.

tessaro_package(libtessaro1 SECTION libs
    SUMMARY "analog-input modules on serial ports - shared library"
    DESCRIPTION "Tessaro opens a serial port such as COM3, identifies the analog-input
module on it and hands out a shared device object: the module's name, firmware
and channel count, each channel's input range (read and set) and value.
This package holds the library, its range catalogue
/etc/tessaro/ai_value_range_info.json and udev rules that give USB-serial
adapters a VCP-named alias.")

tessaro_package(libtessaro-c1 SECTION libs DEPENDS libtessaro1
    SUMMARY "analog-input modules on serial ports - C interface"
    DESCRIPTION "libtessaro-c gives the Tessaro library a plain C interface: handles instead
of C++ objects, status codes, text in the caller's buffers. For programs in C
and for languages that call C libraries (Python's ctypes, C#, LabVIEW).")

tessaro_package(libtessaro-dev SECTION libdevel DEPENDS libtessaro1 libtessaro-c1
    SUMMARY "analog-input modules on serial ports - development files"
    DESCRIPTION "The headers tessaro.h and tessaro_c.h (the C interface), the version header,
the CMake package (Tessaro::Tessaro) and the pkg-config file (tessaro) for
building programs with Tessaro.")

tessaro_package(python3-tessaro SECTION python DEPENDS libtessaro-c1
    SUMMARY "analog-input modules on serial ports - Python 3 package"
    DESCRIPTION "The tessaro package lists the modules, opens one by port name and reads its
name, firmware, channel count, channel ranges and values; errors come as
exceptions. It calls the C interface libtessaro-c through ctypes.")

tessaro_package(vorlith SECTION electronics DEPENDS libtessaro1
    SUMMARY "test tool for analog-input modules on serial ports"
    DESCRIPTION "Vorlith is a one-window desktop tool with two panels: pick a port, search the
module on it, see its channels' ranges and values, apply a range, refresh.
It loads the Tessaro library for every operation and writes a diagnostic line
for every device call to standard output.")

tessaro_package(tessaro-tools SECTION electronics DEPENDS libtessaro1
    SUMMARY "command-line tools and module simulator for Tessaro"
    DESCRIPTION "tessaro lists modules, reads their values once or repeatedly and reads and
sets their ranges, as text, CSV or JSON, for test stations and scripts;
tessaro serve watches them and serves a live page, Prometheus metrics and a
JSON API (systemd unit tessaro-serve.service, installed disabled).
tessaro-identify prints the name, firmware and channel count of the modules
on the ports it is given. tessaro-sim simulates modules on pseudo-terminals,
for trying the library and Vorlith without hardware.")
