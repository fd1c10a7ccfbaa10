// tessaro watch: repeated reads, one line or row per sample, until a count or Ctrl-C. A port
// whose module stops answering gets one error record and one line on standard error; it is
// tried again every second and watched on once its module is back.
#include "command_support.h"
#include "port_runner.h"
#include "stop_request.h"
#include "watched_module.h"

#include <chrono>
#include <iostream>

namespace tessaro::cli {

namespace {

using client::LinkState;

std::string sampleOutput(Format format, const std::string& time, const std::string& port, const Values& values) {
    if (format == Format::Json)
        return jsonLine({{"time", time}, {"port", port}, {"values", valuesJson(values)}});
    std::string text;
    if (format == Format::Csv) {
        for (const auto& [channel, value] : values)
            text += csvRow({time, port, std::to_string(channel), value, ""});
        return text;
    }
    text = time + "  " + port;
    for (const auto& [channel, value] : values)
        text += "  " + std::to_string(channel) + "=" + value;
    return printable(text) + "\n";
}

// The record of a port going down: in CSV a row without channel and value, the reason in the
// last column; in JSON no values and an "error" member.
std::string errorOutput(Format format, const std::string& time, const std::string& port, const std::string& reason) {
    if (format == Format::Json)
        return jsonLine({{"time", time}, {"port", port}, {"values", json::array()}, {"error", reason}});
    if (format == Format::Csv)
        return csvRow({time, port, "", "", reason});
    return printable(time + "  " + port + "  error: " + reason) + "\n";
}

// Watches one port until its count is reached or a stop is asked for. False when the port
// failed at any time, or when a channel asked for is not on its module (which ends it and is
// the caller's mistake: wrongChannel).
bool watchPort(const Arguments& args, const Exports& library, DataOutput& out, const std::string& port,
               bool& wrongChannel) {
    client::WatchOptions options;
    options.interval = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(args.intervalSeconds));
    options.readIdentity = false; // neither is shown: the module is up sooner without them
    options.readRanges = false;
    options.wait = [](std::chrono::milliseconds duration) { return stop::sleepFor(duration); };

    bool ok = true;
    unsigned samples = 0;
    client::WatchedModule* watched = nullptr;
    auto onChange = [&](const client::StateChange& change) {
        if (change.state == LinkState::down) {
            ok = false;
            out.write(errorOutput(args.format, timestampNow(), port, change.reason));
            std::cerr << port << ": " << printableMessage(change.reason) << std::endl;
            return;
        }
        if (change.previous == LinkState::down)
            std::cerr << port << ": the module answers again" << std::endl;
        // Whatever module is on the port now must have the channels asked for.
        try {
            watched->withModule([&](Module& module) {
                for (int channel : args.channels)
                    module.checkChannel(channel);
            });
        } catch (const client::ModuleError& failure) {
            if (failure.status() != EAPI_STATUS_INVALID_PARAMETER)
                return; // the module failed while naming itself; the sweep finds that out
            ok = false;
            wrongChannel = true;
            std::cerr << port << ": " << printableMessage(failure.what()) << std::endl;
            watched->stop();
        }
    };
    auto onSweep = [&](const client::Sweep& sweep) {
        Values values;
        if (args.channels.empty()) {
            for (size_t channel = 0; channel < sweep.values.size(); ++channel)
                values.emplace_back(static_cast<int>(channel), sweep.values[channel]);
        } else {
            for (int channel : args.channels)
                if (static_cast<size_t>(channel) < sweep.values.size())
                    values.emplace_back(channel, sweep.values[channel]);
        }
        out.write(sampleOutput(args.format, timestampNow(), port, values));
        if (args.count && ++samples >= *args.count)
            watched->stop();
    };
    if (stop::requested())
        return ok; // the header could not be written, or Ctrl-C came first: open nothing
    client::WatchedModule module(library, port, options, onChange, onSweep);
    watched = &module;
    module.run();
    return ok;
}

} // namespace

int watchCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    if (args.format == Format::Csv)
        out.write(csvRow({"time", "port", "channel", "value", "error"}));
    std::vector<Outcome> outcomes(args.ports.size());
    runPerPort(args.ports.size(), [&](size_t i) { outcomes[i].done = watchPort(args, library, out, args.ports[i], outcomes[i].usage); });
    // Ctrl-C is how a watch without a count ends: not an interruption.
    return exitCode(outcomes, true, out);
}

} // namespace tessaro::cli
