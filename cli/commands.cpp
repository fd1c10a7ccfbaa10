// The one-shot commands on named ports (read, info, get-range, set-range) and the dispatch.
#include "commands.h"

#include "command_support.h"

namespace tessaro::cli {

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

namespace {
struct ModuleInfo {
    std::string name;
    std::string firmware;
    int channels = 0;
    std::vector<ChannelRange> ranges;
};
} // namespace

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
