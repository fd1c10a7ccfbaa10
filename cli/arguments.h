// The command line of tessaro: what to do, on which ports, in which format.
#pragma once

#include "module.h"
#include "serve/serve_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessaro::cli {

enum class Command { List, Info, Read, Watch, GetRange, SetRange, Serve };
enum class Format { Text, Csv, Json };

// The range set-range applies.
using client::RangeRequest;

struct Arguments {
    Command command = Command::List;
    Format format = Format::Text;
    std::string portDir;              // empty: TESSARO_PORT_DIR, else /dev
    bool quiet = false;               // the library's diagnostic lines off
    bool all = false;                 // list --all
    std::vector<std::string> ports;
    std::vector<int> channels;        // empty: every channel
    double intervalSeconds = 1.0;     // watch; 0 to maxIntervalSeconds
    std::optional<unsigned> count;    // watch; none: until Ctrl-C
    std::optional<double> durationSeconds; // watch --duration; none: until Ctrl-C
    bool wide = false;                // watch --layout wide: a CSV row per sweep round
    bool ranges = false;              // read --ranges: each channel's unit, minimum, maximum
    std::string outputFile;           // -o: the data go there instead of standard output
    RangeRequest range;               // set-range
    bool force = false;               // set-range: send a code the catalogue does not know
    std::string rangeFile;            // the catalogue the loaded library reads (set by main)
    serve::ServeOptions serve;        // serve
};

// The longest interval watch takes: a day. Longer ones are refused, not rounded, and no
// clock arithmetic ever sees them.
inline constexpr double maxIntervalSeconds = 86400;
// The longest watch --duration: a year, far from any clock's limit.
inline constexpr double maxDurationSeconds = 366 * 86400.0;

// Exit codes, as the manual page documents them.
inline constexpr int exitSuccess = 0;
inline constexpr int exitDeviceError = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitPartial = 3;
inline constexpr int exitInterrupted = 130;

// The program's answer without running a command: help or version text for standard output,
// or a usage error, already explained on standard error.
struct Finished {
    int exitCode = exitSuccess;
    std::string output;
};

// Parses the command line.
std::variant<Arguments, Finished> parseArguments(int argc, char** argv);

} // namespace tessaro::cli
