// tessaro watch: repeated reads, one line or row per sample, until a count or Ctrl-C.
#include "command_support.h"
#include "port_runner.h"
#include "stop_request.h"

#include <chrono>
#include <iostream>

namespace tessaro::cli {

namespace {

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
    return printable(text) + "\n";
}

// Watches one port until its count is reached or a stop is asked for. A failed sample is
// reported at once and the port keeps being watched. False when anything failed.
bool watchPort(const Arguments& args, const Exports& library, DataOutput& out, const std::string& port) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.intervalSeconds));
    bool ok = true;
    auto report = [&](const std::exception& failure) {
        ok = false;
        std::cerr << port << ": " << printableMessage(failure.what()) << std::endl;
    };
    try {
        stopPoint(); // the header could not be written, or Ctrl-C came first: open nothing
        Module module(library, port);
        for (int channel : args.channels)
            module.checkChannel(channel);
        auto next = Clock::now();
        for (unsigned sample = 0; !args.count || sample < *args.count; ++sample) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            if (!stop::sleepFor(wait))
                break;
            // The interval counts from the start of one sample to the start of the next; a
            // sample that takes longer is followed at once by the next.
            next = Clock::now() + interval;
            try {
                const Values values = readValues(module, args.channels);
                out.write(sampleOutput(args.format, timestampNow(), port, values));
            } catch (const Interrupted&) {
                break;
            } catch (const PortFailure& failure) {
                report(failure);
            } catch (const client::ModuleError& failure) {
                report(failure);
            }
        }
    } catch (const Interrupted&) {
    } catch (const PortFailure& failure) {
        report(failure);
    } catch (const client::ModuleError& failure) {
        report(failure);
    }
    return ok;
}

} // namespace

int watchCommand(const Arguments& args, const Exports& library, DataOutput& out) {
    if (args.format == Format::Csv)
        out.write(csvRow({"time", "port", "channel", "value"}));
    std::vector<Outcome> outcomes(args.ports.size());
    runPerPort(args.ports.size(), [&](size_t i) { outcomes[i].done = watchPort(args, library, out, args.ports[i]); });
    // Ctrl-C is how a watch without a count ends: not an interruption.
    return exitCode(outcomes, true, out);
}

} // namespace tessaro::cli
