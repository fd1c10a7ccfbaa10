// The one-shot commands on named ports (read, info, get-range, set-range) and the dispatch.
#include "commands.h"

#include "catalogue.h"
#include "command_support.h"
#if TESSARO_SERVE
#include "serve/serve_command.h"
#endif

#include <algorithm>
#include <cctype>

namespace tessaro::cli {

// --- read ---------------------------------------------------------------------------------

int readCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    // Both vectors hold one slot per port, and each thread fills only its own. ranges[i][k]
    // belongs to values[i][k] because the ranges are read in the order of the values.
    std::vector<Values> values(args.ports.size());
    std::vector<std::vector<ChannelRange>> ranges(args.ports.size());
    const auto outcomes = forEachPort(args.ports, [&](size_t i) {
        // The module is opened inside the work, so a failure to open becomes only that port's
        // outcome.
        Module module(library, args.ports[i]);
        stopPoint();
        values[i] = readValues(module, args.channels);
        if (!args.ranges)
            return; // a range costs one exchange per channel
        for (const auto& [channel, text] : values[i]) {
            stopPoint();
            ranges[i].push_back(readRange(module, channel));
        }
    });
    // The notes are given once all ports have finished, in port order and before the errors.
    // Ranges a port read before it later failed are still noted.
    CatalogueNotes notes(args.rangeFile);
    for (size_t i = 0; i < args.ports.size(); ++i)
        for (const ChannelRange& range : ranges[i])
            notes.note(args.ports[i], range);
    reportErrors(args.ports, outcomes);

    std::vector<Row> rows;
    json readings = json::array();
    for (size_t i = 0; i < args.ports.size(); ++i) {
        // This is the only check of done here; the output skips a failed port's values even if
        // some were read.
        if (!outcomes[i].done)
            continue; // a port stopped between its values and their ranges shows neither
        for (size_t k = 0; k < values[i].size(); ++k) {
            const auto& [channel, text] = values[i][k];
            Row row = {args.ports[i], std::to_string(channel), text};
            json reading = {{"port", args.ports[i]}, {"channel", channel}, {"value", valueJson(text)}, {"text", text}};
            if (args.ranges) {
                const ChannelRange& range = ranges[i][k];
                Row cells = rangeCells(range); // code, minimum, maximum, unit
                // Only the text table gets dashes; CSV keeps the empty cells and JSON keeps nulls.
                if (args.format == Format::Text && !range.minimum)
                    cells = {cells[0], "-", "-", "-"}; // a table's empty cells would shift the columns for a reader
                // rangeCells gives code, minimum, maximum, unit; read shows unit, minimum, maximum
                // and leaves the code out.
                row.insert(row.end(), {cells[3], cells[1], cells[2]});
                addRange(reading, &range);
            }
            rows.push_back(std::move(row));
            readings.push_back(std::move(reading));
        }
    }
    Row header = {"port", "channel", "value"};
    if (args.ranges)
        header.insert(header.end(), {"unit", "minimum", "maximum"});
    // JSON always writes one object, even when no port worked; CSV always writes its header; text
    // writes nothing when there are no rows.
    if (args.format == Format::Json) {
        out.write(jsonLine({{"values", readings}, {"errors", errorsJson(args.ports, outcomes)}}));
    } else if (args.format == Format::Csv) {
        std::string text = csvRow(header);
        for (const Row& row : rows)
            text += csvRow(row);
        out.write(text);
    } else if (!rows.empty()) {
        // Only the text table's header is upper-cased; CSV keeps the lowercase names.
        for (std::string& name : header)
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        rows.insert(rows.begin(), header);
        out.write(textTable(rows));
    }
    // A stop is never the normal end of read, so a stop that cut work short gives 130.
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

int infoCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    std::vector<ModuleInfo> modules(args.ports.size());
    const auto outcomes = forEachPort(args.ports, [&](size_t i) {
        Module module(library, args.ports[i]);
        ModuleInfo& info = modules[i];
        stopPoint();
        info.name = module.name();
        stopPoint();
        info.firmware = module.firmware();
        // The channel count bounds the range loop; a count of 0 reads no range.
        info.channels = module.channelCount();
        for (int channel = 0; channel < info.channels; ++channel) {
            stopPoint();
            info.ranges.push_back(readRange(module, channel));
        }
    });
    CatalogueNotes notes(args.rangeFile);
    for (size_t i = 0; i < args.ports.size(); ++i)
        for (const ChannelRange& range : modules[i].ranges)
            notes.note(args.ports[i], range);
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
            text += printable(port + ": " + module.name + ", firmware " + module.firmware + ", " +
                              std::to_string(module.channels) + (module.channels == 1 ? " channel" : " channels")) +
                    "\n";
        for (const ChannelRange& range : module.ranges) {
            ranges.push_back(rangeJson(range));
            Row cells = {port, module.name, module.firmware, std::to_string(module.channels), std::to_string(range.channel)};
            const Row rangeRow = rangeCells(range);
            cells.insert(cells.end(), rangeRow.begin(), rangeRow.end());
            if (args.format == Format::Csv)
                text += csvRow(cells);
            else if (args.format == Format::Text)
                text += printable("  channel " + std::to_string(range.channel) + ": " + rangeText(range)) + "\n";
        }
        list.push_back({{"port", port},
                        {"name", module.name},
                        {"firmware", module.firmware},
                        {"channels", module.channels},
                        {"ranges", ranges}});
    }
    // In JSON the text built so far is empty, and the object replaces it.
    if (args.format == Format::Json)
        text = jsonLine({{"modules", list}, {"errors", errorsJson(args.ports, outcomes)}});
    out.write(text);
    return exitCode(outcomes, false, out);
}

// --- get-range and set-range --------------------------------------------------------------

namespace {

std::string hexCode(uint8_t code) {
    // Two uppercase hex digits, high nibble first: 10 gives "0A", 255 gives "FF".
    const char digits[] = "0123456789ABCDEF";
    return {digits[code >> 4], digits[code & 0xF]};
}

// A bare code goes to the module as it is, so one the catalogue does not know for this module
// (most often "10" typed for 0..10 V) is refused before anything is sent, unless forced.
void checkCodeKnown(Module& module, uint8_t code, const std::string& rangeFile) {
    // The catalogue is read again on each call. Without it the code cannot be checked, so the
    // request is refused as a usage error.
    const client::Catalogue catalogue(rangeFile);
    const std::string advice = "; to set a range by its limits give MIN MAX UNIT (such as 0 10 V), or --force to "
                               "send the code anyway";
    if (!catalogue.loaded())
        throw UsageFailure("cannot check range code " + hexCode(code) + ": " + catalogue.problem() + advice);
    const std::string name = module.name();
    const std::string firmware = module.firmware();
    const auto known = catalogue.rangesFor(name, firmware);
    const bool listed = std::any_of(known.begin(), known.end(), [&](const CatalogueRange& range) {
        // Only catalogue codes of at most two characters are compared, converted with codeFromText
        // to the byte that was given.
        return range.code.size() <= 2 && client::codeFromText(range.code.c_str(), range.code.size()) == code;
    });
    if (listed)
        return;
    const std::string which = name + " firmware " + firmware;
    // The refusal lists the ranges the catalogue knows for this module, or says it knows none,
    // followed by the advice.
    throw UsageFailure("range code " + hexCode(code) + " is not in the catalogue for " + which +
                       (known.empty() ? " (it lists no range for it)" : " (it knows " + client::describeRanges(known) + ")") +
                       advice);
}

void setRange(Module& module, int channel, const Arguments& args) {
    // The catalogue check applies only to a bare code without --force; a range given by its limits
    // is resolved by the module's setRange.
    if (args.range.code && !args.force)
        checkCodeKnown(module, *args.range.code, args.rangeFile);
    try {
        module.setRange(channel, args.range);
    } catch (const client::ModuleError& failure) {
        // A range the catalogue does not hold for the module was asked for: nothing was sent.
        if (failure.status() == EAPI_STATUS_UNSUPPORTED && !args.range.code)
            throw UsageFailure(failure.what());
        // With a bare code, even an unsupported status stays a module error.
        throw;
    }
}

} // namespace

int rangeCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    // Only the first channel is used, and only the first port's range, note and done state make
    // the output.
    const int channel = args.channels.front();
    ChannelRange range;
    const auto outcomes = forEachPort(args.ports, [&](size_t i) {
        Module module(library, args.ports[i]);
        // The channel is checked before any set, so a channel that does not exist is a usage error
        // before a range is sent.
        checkChannel(module, channel);
        if (args.command == Command::SetRange) {
            stopPoint();
            setRange(module, channel, args);
        }
        stopPoint();
        // The range is read back after a set, so set-range reports what the module gives after the
        // change.
        range = readRange(module, channel);
    });
    const std::string& port = args.ports.front();
    CatalogueNotes(args.rangeFile).note(port, range);
    reportErrors(args.ports, outcomes);
    // A failed first port writes nothing to the output, only its error.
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
        out.write(printable(port + " channel " + std::to_string(channel) + ": " + rangeText(range)) + "\n");
    }
    return exitCode(outcomes, false, out);
}

int runCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    // GetRange and SetRange share rangeCommand, which tells them apart by args.command.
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
    case Command::Serve:
#if TESSARO_SERVE
        return serveCommand(args, library, out);
#else
        break; // the parser knows no serve where the service is not built
#endif
    }
    // This is reached only by Serve in a build without the service, which returns exitUsage.
    return exitUsage;
}

} // namespace tessaro::cli
