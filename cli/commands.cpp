#include "commands.h"

#include "device_session.h"
#include "output_format.h"
#include "port_names.h"
#include "port_runner.h"
#include "port_table.h"
#include "stop_request.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>

namespace tessaro::cli {

namespace {

using json = nlohmann::ordered_json;

// What became of one port.
struct Outcome {
    bool done = false;
    std::string error; // the sentence, without the port name
};

struct Interrupted : PortFailure {
    Interrupted() : PortFailure("interrupted") {}
};

// Between two exchanges: a port stops here once Ctrl-C was pressed.
void stopPoint() {
    if (stop::requested())
        throw Interrupted();
}

// Runs work for every port on a thread of its own; a PortFailure ends that port's work.
template <typename Work> std::vector<Outcome> forEachPort(const std::vector<std::string>& ports, Work work) {
    std::vector<Outcome> outcomes(ports.size());
    runPerPort(ports.size(), [&](size_t i) {
        try {
            stopPoint();
            work(i);
            outcomes[i].done = true;
        } catch (const PortFailure& failure) {
            outcomes[i].error = failure.what();
        }
    });
    return outcomes;
}

void reportErrors(const std::vector<std::string>& ports, const std::vector<Outcome>& outcomes) {
    for (size_t i = 0; i < ports.size(); ++i)
        if (!outcomes[i].done)
            std::cerr << ports[i] << ": " << outcomes[i].error << std::endl;
}

json errorsJson(const std::vector<std::string>& ports, const std::vector<Outcome>& outcomes) {
    json errors = json::array();
    for (size_t i = 0; i < ports.size(); ++i)
        if (!outcomes[i].done)
            errors.push_back({{"port", ports[i]}, {"message", outcomes[i].error}});
    return errors;
}

int exitCode(const std::vector<Outcome>& outcomes, bool stopIsNormal, const DataOutput& out) {
    if (out.failed())
        return exitDeviceError;
    if (stop::requested() && !stopIsNormal)
        return exitInterrupted;
    const auto failed = std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return !o.done; });
    if (failed == 0)
        return exitSuccess;
    return failed == static_cast<long>(outcomes.size()) ? exitDeviceError : exitPartial;
}

// Channel values of one port, as the command asked for them.
using Values = std::vector<std::pair<int, std::string>>;

Values readValues(DeviceSession& session, const std::vector<int>& channels) {
    Values values;
    if (channels.empty()) {
        const std::vector<std::string> all = session.readAllChannels();
        for (size_t channel = 0; channel < all.size(); ++channel)
            values.emplace_back(static_cast<int>(channel), all[channel]);
        return values;
    }
    for (int channel : channels)
        session.checkChannel(channel);
    for (int channel : channels) {
        stopPoint();
        values.emplace_back(channel, session.readChannel(channel));
    }
    return values;
}

json valuesJson(const Values& values) {
    json list = json::array();
    for (const auto& [channel, text] : values)
        list.push_back({{"channel", channel}, {"value", valueJson(text)}, {"text", text}});
    return list;
}

std::string rangeText(const ChannelRange& range) {
    if (!range.minimum)
        return "code " + range.code + ", range unknown";
    return "code " + range.code + ", " + std::to_string(*range.minimum) + ".." + std::to_string(*range.maximum) + " " +
           range.unit;
}

json rangeJson(const ChannelRange& range) {
    json object = {{"channel", range.channel}, {"code", range.code}};
    object["minimum"] = range.minimum ? json(*range.minimum) : json(nullptr);
    object["maximum"] = range.maximum ? json(*range.maximum) : json(nullptr);
    object["unit"] = range.minimum ? json(range.unit) : json(nullptr);
    return object;
}

Row rangeCells(const ChannelRange& range) {
    if (!range.minimum)
        return {range.code, "", "", ""};
    return {range.code, std::to_string(*range.minimum), std::to_string(*range.maximum), range.unit};
}

void noteCatalogue(const std::string& port, const ChannelRange& range) {
    if (!range.catalogueNote.empty())
        std::cerr << port << ": channel " << range.channel << ": " << range.catalogueNote << std::endl;
}

// --- read ---------------------------------------------------------------------------------

int readCommand(const Arguments& args, const LibraryBinding& library, DataOutput& out) {
    std::vector<Values> values(args.ports.size());
    const auto outcomes = forEachPort(args.ports, [&](size_t i) {
        DeviceSession session(library, args.ports[i]);
        stopPoint();
        values[i] = readValues(session, args.channels);
    });
    reportErrors(args.ports, outcomes);

    std::vector<Row> rows;
    json readings = json::array();
    for (size_t i = 0; i < args.ports.size(); ++i) {
        for (const auto& [channel, text] : values[i]) {
            rows.push_back({args.ports[i], std::to_string(channel), text});
            readings.push_back({{"port", args.ports[i]}, {"channel", channel}, {"value", valueJson(text)}, {"text", text}});
        }
    }
    if (args.format == Format::Json) {
        out.write(jsonLine({{"values", readings}, {"errors", errorsJson(args.ports, outcomes)}}));
    } else if (args.format == Format::Csv) {
        std::string text = csvRow({"port", "channel", "value"});
        for (const Row& row : rows)
            text += csvRow(row);
        out.write(text);
    } else if (!rows.empty()) {
        rows.insert(rows.begin(), {"PORT", "CHANNEL", "VALUE"});
        out.write(textTable(rows));
    }
    return exitCode(outcomes, false, out);
}

// --- info ---------------------------------------------------------------------------------

struct ModuleInfo {
    std::string name;
    std::string firmware;
    int channels = 0;
    std::vector<ChannelRange> ranges;
};

int infoCommand(const Arguments& args, const LibraryBinding& library, DataOutput& out) {
    std::vector<ModuleInfo> modules(args.ports.size());
    const auto outcomes = forEachPort(args.ports, [&](size_t i) {
        DeviceSession session(library, args.ports[i]);
        ModuleInfo& module = modules[i];
        stopPoint();
        module.name = session.name();
        stopPoint();
        module.firmware = session.firmware();
        module.channels = session.channelCount();
        for (int channel = 0; channel < module.channels; ++channel) {
            stopPoint();
            module.ranges.push_back(session.readRange(channel));
        }
    });
    for (size_t i = 0; i < args.ports.size(); ++i)
        for (const ChannelRange& range : modules[i].ranges)
            noteCatalogue(args.ports[i], range);
    reportErrors(args.ports, outcomes);

    std::string text;
    json list = json::array();
    if (args.format == Format::Csv)
        text = csvRow({"port", "name", "firmware", "channels", "channel", "code", "minimum", "maximum", "unit"});
    for (size_t i = 0; i < args.ports.size(); ++i) {
        if (!outcomes[i].done)
            continue;
        const ModuleInfo& module = modules[i];
        const std::string& port = args.ports[i];
        json ranges = json::array();
        if (args.format == Format::Text)
            text += port + ": " + module.name + ", firmware " + module.firmware + ", " + std::to_string(module.channels) +
                    (module.channels == 1 ? " channel\n" : " channels\n");
        for (const ChannelRange& range : module.ranges) {
            ranges.push_back(rangeJson(range));
            Row cells = {port, module.name, module.firmware, std::to_string(module.channels), std::to_string(range.channel)};
            const Row rangeRow = rangeCells(range);
            cells.insert(cells.end(), rangeRow.begin(), rangeRow.end());
            if (args.format == Format::Csv)
                text += csvRow(cells);
            else if (args.format == Format::Text)
                text += "  channel " + std::to_string(range.channel) + ": " + rangeText(range) + "\n";
        }
        list.push_back({{"port", port},
                        {"name", module.name},
                        {"firmware", module.firmware},
                        {"channels", module.channels},
                        {"ranges", ranges}});
    }
    if (args.format == Format::Json)
        text = jsonLine({{"modules", list}, {"errors", errorsJson(args.ports, outcomes)}});
    out.write(text);
    return exitCode(outcomes, false, out);
}

// --- get-range and set-range --------------------------------------------------------------

int rangeCommand(const Arguments& args, const LibraryBinding& library, DataOutput& out) {
    const int channel = args.channels.front();
    ChannelRange range;
    const auto outcomes = forEachPort(args.ports, [&](size_t i) {
        DeviceSession session(library, args.ports[i]);
        session.checkChannel(channel);
        if (args.command == Command::SetRange) {
            stopPoint();
            session.setRange(channel, args.range);
        }
        stopPoint();
        range = session.readRange(channel);
    });
    const std::string& port = args.ports.front();
    noteCatalogue(port, range);
    reportErrors(args.ports, outcomes);
    if (!outcomes.front().done)
        return exitCode(outcomes, false, out);
    if (args.format == Format::Json) {
        json object = rangeJson(range);
        object["port"] = port;
        out.write(jsonLine(object));
    } else if (args.format == Format::Csv) {
        Row cells = {port, std::to_string(channel)};
        const Row rangeRow = rangeCells(range);
        cells.insert(cells.end(), rangeRow.begin(), rangeRow.end());
        out.write(csvRow({"port", "channel", "code", "minimum", "maximum", "unit"}) + csvRow(cells));
    } else {
        out.write(port + " channel " + std::to_string(channel) + ": " + rangeText(range) + "\n");
    }
    return exitCode(outcomes, false, out);
}

// --- list ---------------------------------------------------------------------------------

struct FoundModule {
    std::string port;
    std::string name;
    std::string firmware;
    int channels = 0;
};

json moduleJson(const FoundModule& module) {
    return {{"port", module.port}, {"name", module.name}, {"firmware", module.firmware}, {"channels", module.channels}};
}

int listCommand(const Arguments& args, const LibraryBinding& library, DataOutput& out) {
    const std::string directory = portDirectory();
    std::vector<PortTableEntry> table;
    std::string tableError;
    if (args.all && !readPortTable(directory, table, tableError)) {
        std::cerr << "tessaro: " << tableError << std::endl;
        return exitDeviceError;
    }

    EApiCommon::IatAI* devices[32] = {};
    uint32_t count = 32;
    EApiStatus_t status = EAPI_STATUS_SUCCESS;
    runPerPort(1, [&](size_t) { status = library.getDevices(devices, &count); });
    if (status != EAPI_STATUS_SUCCESS) {
        std::cerr << "tessaro: cannot scan the ports in " << directory << " (status 0x" << std::hex << status << ")"
                  << std::endl;
        return exitDeviceError;
    }

    std::vector<FoundModule> found(count);
    std::vector<std::string> ports(count);
    std::vector<Outcome> outcomes(count);
    runPerPort(count, [&](size_t i) {
        DeviceSession session(library, devices[i]); // given back however this ends
        ports[i] = found[i].port = session.port();
        try {
            stopPoint();
            found[i].name = session.name();
            stopPoint();
            found[i].firmware = session.firmware();
            found[i].channels = session.channelCount();
            outcomes[i].done = true;
        } catch (const PortFailure& failure) {
            outcomes[i].error = failure.what();
        }
    });
    reportErrors(ports, outcomes);

    std::map<std::string, const FoundModule*> byPort;
    for (size_t i = 0; i < count; ++i)
        if (outcomes[i].done)
            byPort[found[i].port] = &found[i];

    std::vector<Row> rows;
    json list = json::array();
    if (args.all) {
        for (const PortTableEntry& entry : table) {
            const auto module = byPort.find(entry.port);
            const FoundModule* m = module == byPort.end() ? nullptr : module->second;
            const bool csv = args.format == Format::Csv;
            rows.push_back({entry.port, entry.device, entry.qualifies ? (csv ? "true" : "yes") : (csv ? "false" : "no"),
                            m ? m->name : (csv ? "" : "-"), m ? m->firmware : (csv ? "" : "-"),
                            m ? std::to_string(m->channels) : (csv ? "" : "-")});
            json object = {{"port", entry.port}, {"device", entry.device}, {"qualifies", entry.qualifies}};
            object["module"] = m ? moduleJson(*m) : json(nullptr);
            list.push_back(object);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            if (!outcomes[i].done)
                continue;
            rows.push_back({found[i].port, found[i].name, found[i].firmware, std::to_string(found[i].channels)});
            list.push_back(moduleJson(found[i]));
        }
    }
    const Row header = args.all ? Row{"port", "device", "qualifies", "name", "firmware", "channels"}
                                : Row{"port", "name", "firmware", "channels"};
    if (args.format == Format::Json) {
        out.write(jsonLine({{args.all ? "ports" : "modules", list}, {"errors", errorsJson(ports, outcomes)}}));
    } else if (args.format == Format::Csv) {
        std::string text = csvRow(header);
        for (const Row& row : rows)
            text += csvRow(row);
        out.write(text);
    } else if (!rows.empty()) {
        Row upper = header;
        for (std::string& cell : upper)
            std::transform(cell.begin(), cell.end(), cell.begin(), [](unsigned char c) { return std::toupper(c); });
        rows.insert(rows.begin(), upper);
        out.write(textTable(rows));
    }
    return exitCode(outcomes, false, out);
}

// --- watch --------------------------------------------------------------------------------

std::string sampleOutput(Format format, const std::string& time, const std::string& port, const Values& values) {
    if (format == Format::Json)
        return jsonLine({{"time", time}, {"port", port}, {"values", valuesJson(values)}});
    std::string text;
    if (format == Format::Csv) {
        for (const auto& [channel, value] : values)
            text += csvRow({time, port, std::to_string(channel), value});
        return text;
    }
    text = time + "  " + port;
    for (const auto& [channel, value] : values)
        text += "  " + std::to_string(channel) + "=" + value;
    return text + "\n";
}

// Watches one port until its count is reached or a stop is asked for. A failed sample is
// reported at once and the port keeps being watched. False when anything failed.
bool watchPort(const Arguments& args, const LibraryBinding& library, DataOutput& out, const std::string& port) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.intervalSeconds));
    bool ok = true;
    auto report = [&](const PortFailure& failure) {
        ok = false;
        std::cerr << port << ": " << failure.what() << std::endl;
    };
    try {
        DeviceSession session(library, port);
        for (int channel : args.channels)
            session.checkChannel(channel);
        auto next = Clock::now();
        for (unsigned sample = 0; !args.count || sample < *args.count; ++sample) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            if (!stop::sleepFor(wait))
                break;
            // The interval counts from the start of one sample to the start of the next; a
            // sample that takes longer is followed at once by the next.
            next = Clock::now() + interval;
            try {
                const Values values = readValues(session, args.channels);
                out.write(sampleOutput(args.format, timestampNow(), port, values));
            } catch (const Interrupted&) {
                break;
            } catch (const PortFailure& failure) {
                report(failure);
            }
        }
    } catch (const Interrupted&) {
    } catch (const PortFailure& failure) {
        report(failure);
    }
    return ok;
}

int watchCommand(const Arguments& args, const LibraryBinding& library, DataOutput& out) {
    if (args.format == Format::Csv)
        out.write(csvRow({"time", "port", "channel", "value"}));
    std::vector<Outcome> outcomes(args.ports.size());
    runPerPort(args.ports.size(), [&](size_t i) { outcomes[i].done = watchPort(args, library, out, args.ports[i]); });
    // Ctrl-C is how a watch without a count ends: not an interruption.
    return exitCode(outcomes, true, out);
}

} // namespace

int runCommand(const Arguments& args, const LibraryBinding& library, DataOutput& out) {
    switch (args.command) {
    case Command::List:
        return listCommand(args, library, out);
    case Command::Info:
        return infoCommand(args, library, out);
    case Command::Read:
        return readCommand(args, library, out);
    case Command::Watch:
        return watchCommand(args, library, out);
    case Command::GetRange:
    case Command::SetRange:
        return rangeCommand(args, library, out);
    }
    return exitUsage;
}

} // namespace tessaro::cli
