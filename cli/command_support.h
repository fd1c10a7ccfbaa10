// What the commands share: a port's outcome, the per-port threads, the exit code, channel
// values and ranges in the three formats, and the six commands themselves.
#pragma once

#include "arguments.h"
#include "data_output.h"
#include "module.h"
#include "output_format.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::cli {

using json = nlohmann::ordered_json;
using client::Exports;
using client::Module;

// A port's failure the command line finds itself (the module's own come as client::ModuleError).
struct PortFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request the command line refuses once it knows the module (exit 2, a usage error).
struct UsageFailure : PortFailure {
    using PortFailure::PortFailure;
};

// A channel's range with, when the catalogue does not know its code, why.
struct ChannelRange : client::Range {
    std::string catalogueNote;
};
ChannelRange readRange(Module& module, int channel);
// Why the catalogue gives no range for the module's code; empty when it gives one.
std::string catalogueNote(const client::Range& range, const client::RecordedIdentity& module);

// What became of one port.
struct Outcome {
    bool done = false;
    std::string error; // the sentence, without the port name
    bool usage = false; // the request was wrong for this module, not the module
};

struct Interrupted : PortFailure {
    Interrupted() : PortFailure("interrupted") {}
};

// Between two exchanges: a port stops here once Ctrl-C was pressed.
void stopPoint();

// Runs work(i) for every port on a thread of its own; a PortFailure or a ModuleError ends that
// port's work.
std::vector<Outcome> forEachPort(const std::vector<std::string>& ports, const std::function<void(size_t)>& work);

// The failed ports' sentences on standard error, in the ports' order, module text escaped.
void reportErrors(const std::vector<std::string>& ports, const std::vector<Outcome>& outcomes);
json errorsJson(const std::vector<std::string>& ports, const std::vector<Outcome>& outcomes);

// 0 when every port worked, 1 when none did, 3 when some did; 130 when a stop cut a port's
// work short (unless a stop is how the command ends) or ended a write the output did not
// take; 1 when the output could not be written.
int exitCode(const std::vector<Outcome>& outcomes, bool stopIsNormal, const DataOutput& out);

// Throws a UsageFailure when the module has no such channel: the caller asked for it.
void checkChannel(Module& module, int channel);

// Channel values of one port, as the command asked for them: channel and the module's text.
using Values = std::vector<std::pair<int, std::string>>;
Values readValues(Module& module, const std::vector<int>& channels);
json valuesJson(const Values& values);

// A value with its channel's range (read --ranges, watch): in JSON unit, minimum and maximum
// (null when the catalogue does not know the range); the cells of text and CSV only the unit.
void addRange(json& reading, const client::Range* range);
std::string unitOf(const client::Range* range);

std::string rangeText(const ChannelRange& range);
json rangeJson(const ChannelRange& range);
Row rangeCells(const ChannelRange& range);
// Says on standard error why ranges are unknown, each reason once and from any thread: when
// the catalogue cannot be read at all, that (with where it was looked for) once for the whole
// program, instead of a note per channel; else per port and channel (module text escaped).
class CatalogueNotes {
public:
    explicit CatalogueNotes(std::string rangeFile) : rangeFile_(std::move(rangeFile)) {}
    void note(const std::string& port, int channel, const std::string& why);
    void note(const std::string& port, const ChannelRange& range) {
        if (!range.catalogueNote.empty())
            note(port, range.channel, range.catalogueNote);
    }

private:
    const std::string rangeFile_;
    std::mutex mutex_;
    std::optional<std::string> problem_; // empty once the catalogue was read
    std::set<std::string> said_;
};

int readCommand(const Arguments& args, const Exports& library, DataOutput& out);
int infoCommand(const Arguments& args, const Exports& library, DataOutput& out);
int rangeCommand(const Arguments& args, const Exports& library, DataOutput& out);
int listCommand(const Arguments& args, const Exports& library, DataOutput& out);
int watchCommand(const Arguments& args, const Exports& library, DataOutput& out);

} // namespace tessaro::cli
