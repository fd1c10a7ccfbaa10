// tessaro watch: repeated reads, one line or row per sample, until a count, a duration or
// Ctrl-C. A port whose module stops answering gets one error record and one line on standard
// error; it is tried again every second and watched on once its module is back. Every channel's
// range is read when a port's module is taken (again after it comes back), before its first
// sample: each sample carries its unit. A summary line on standard error ends the watch.
#include "command_support.h"
#include "port_runner.h"
#include "stop_request.h"
#include "watched_module.h"
#include "wide_table.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

namespace tessaro::cli {

namespace {

using client::LinkState;
using client::Range;
using SteadyClock = std::chrono::steady_clock;

const Range* rangeOf(const std::vector<Range>& ranges, int channel) {
    for (const Range& range : ranges)
        if (range.channel == channel)
            return &range;
    return nullptr;
}

std::string sampleOutput(Format format, const std::string& time, const std::string& port, const Values& values,
                         const std::vector<Range>& ranges) {
    if (format == Format::Json) {
        json list = json::array();
        for (const auto& [channel, text] : values) {
            json reading = {{"channel", channel}, {"value", valueJson(text)}, {"text", text}};
            addRange(reading, rangeOf(ranges, channel));
            list.push_back(std::move(reading));
        }
        return jsonLine({{"time", time}, {"port", port}, {"values", list}});
    }
    std::string text;
    if (format == Format::Csv) {
        for (const auto& [channel, value] : values)
            text += csvRow({time, port, std::to_string(channel), value, unitOf(rangeOf(ranges, channel)), ""});
        return text;
    }
    text = time + "  " + port;
    for (const auto& [channel, value] : values) {
        const std::string unit = unitOf(rangeOf(ranges, channel));
        text += "  " + std::to_string(channel) + "=" + value + (unit.empty() ? "" : " " + unit);
    }
    return printable(text) + "\n";
}

// The record of a port going down: in CSV a row without channel, value and unit, the reason in
// the last column; in JSON no values and an "error" member.
std::string errorOutput(Format format, const std::string& time, const std::string& port, const std::string& reason) {
    if (format == Format::Json)
        return jsonLine({{"time", time}, {"port", port}, {"values", json::array()}, {"error", reason}});
    if (format == Format::Csv)
        return csvRow({time, port, "", "", "", reason});
    return printable(time + "  " + port + "  error: " + reason) + "\n";
}

// What the ports' threads share.
struct Watch {
    const Arguments& args;
    const Exports& library;
    DataOutput& out;
    CatalogueNotes notes;
    std::optional<SteadyClock::time_point> deadline; // --duration
    std::unique_ptr<WideTable> wide;
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> errors{0};

    // Waits up to the duration; false when the watch must end (a stop, or its time is over).
    bool keepWaiting(std::chrono::milliseconds duration) const {
        if (!deadline)
            return stop::sleepFor(duration);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        if (duration < left)
            return stop::sleepFor(duration);
        stop::sleepFor(left);
        return false;
    }
};

// Watches one port until its count is reached, the time is over or a stop is asked for. False
// when the port failed at any time, or when a channel asked for is not on its module (which
// ends it and is the caller's mistake: wrongChannel).
bool watchPort(Watch& watch, size_t index, bool& wrongChannel) {
    const Arguments& args = watch.args;
    const std::string& port = args.ports[index];
    client::WatchOptions options;
    options.interval = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(args.intervalSeconds));
    options.readIdentity = false; // the acquisition's own record names the module: no exchange more
    options.readRanges = true;    // the units, before the first sample
    options.rangeChannels = args.channels;
    options.wait = [&watch](std::chrono::milliseconds duration) { return watch.keepWaiting(duration); };

    bool ok = true;
    unsigned samples = 0;
    client::RecordedIdentity identity;
    client::WatchedModule* watched = nullptr;
    auto onChange = [&](const client::StateChange& change) {
        if (change.state == LinkState::down) {
            ok = false;
            ++watch.errors;
            if (watch.wide)
                watch.wide->down(index);
            else
                watch.out.write(errorOutput(args.format, timestampNow(), port, change.reason));
            std::cerr << port << ": " << printableMessage(change.reason) << std::endl;
            return;
        }
        if (change.previous == LinkState::down)
            std::cerr << port << ": the module answers again" << std::endl;
        // Whatever module is on the port now must have the channels asked for.
        try {
            watched->withModule([&](Module& module) {
                identity = module.recordedIdentity();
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
        for (const Range& range : sweep.ranges)
            if (range.lookup != EAPI_STATUS_SUCCESS)
                watch.notes.note(port, range.channel, catalogueNote(range, identity));
        if (!watch.wide)
            watch.out.write(sampleOutput(args.format, utcTimestamp(sweep.time), port, values, sweep.ranges));
        else if (!watch.wide->sample(index, sweep.time, values, sweep.ranges))
            return; // the watch ended while the sweep waited for its round
        ++watch.samples;
        if (args.count && ++samples >= *args.count)
            watched->stop();
    };
    if (!watch.keepWaiting(std::chrono::milliseconds(0)))
        return ok; // the header could not be written, or Ctrl-C came first: open nothing
    client::WatchedModule module(watch.library, port, options, onChange, onSweep);
    watched = &module;
    module.run();
    return ok;
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

int watchCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    const auto start = SteadyClock::now();
    Watch watch{args, library, out, CatalogueNotes(args.rangeFile), {}, {}};
    if (args.durationSeconds)
        watch.deadline = start + std::chrono::duration_cast<SteadyClock::duration>(
                                     std::chrono::duration<double>(*args.durationSeconds));
    if (args.wide)
        watch.wide = std::make_unique<WideTable>(args.ports, args.channels, out, [&watch](std::chrono::milliseconds d) {
            return watch.keepWaiting(d);
        });
    else if (args.format == Format::Csv)
        out.write(csvRow({"time", "port", "channel", "value", "unit", "error"}));
    std::vector<Outcome> outcomes(args.ports.size());
    runPerPort(args.ports.size(), [&](size_t i) {
        outcomes[i].done = watchPort(watch, i, outcomes[i].usage);
        if (watch.wide)
            watch.wide->finished(i);
    });
    if (watch.wide)
        watch.wide->finish();

    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    std::cerr << "tessaro: " << plural(watch.samples, "sample", "samples") << ", "
              << plural(watch.errors, "error", "errors") << ", " << elapsed << std::endl;
    // Ctrl-C and the end of --duration are how a watch without a count ends: not an interruption.
    return exitCode(outcomes, true, out);
}

} // namespace tessaro::cli
