/*
 * Runs a command's work on each port through runPerPort, turns each port's exceptions into an
 * Outcome, and then reports those outcomes on standard error or as JSON. The outcomes, together
 * with the output's state, are folded into the program's exit code. stopPoint is the one place a
 * Ctrl-C stop becomes an Interrupted exception, and it records in a file-wide atomic flag that
 * work was cut short, which exitCode reads later. The helpers that read channel values and ranges
 * and render them as text, JSON or CSV cells live here too. CatalogueNotes serialises the range
 * notes of all threads, so each distinct line is printed once.
 */
#include "command_support.h"

#include "catalogue.h"
#include "port_runner.h"
#include "stop_request.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>

namespace tessaro::cli {

namespace {
// Whether a stop cut some port's work short. A stop that comes once the last exchange has
// begun leaves complete data, and that is success.
std::atomic<bool> workCutShort{false};
} // namespace

// The flag is set before throwing so that exitCode can tell a stop that interrupted work from one
// that came after the last exchange. Interrupted derives from PortFailure, so forEachPort records
// it as the port's error.
void stopPoint() {
    if (stop::requested()) {
        workCutShort = true;
        throw Interrupted();
    }
}

std::vector<Outcome> forEachPort(const std::vector<std::string>& ports, const std::function<void(size_t)>& work) {
    // The vector is sized before the threads start and never resized; each thread writes only its
    // own slot i.
    std::vector<Outcome> outcomes(ports.size());
    runPerPort(ports.size(), [&](size_t i) {
        try {
            // A stop that comes before a port starts leaves the port not done, with "interrupted"
            // as its error.
            stopPoint();
            work(i);
            outcomes[i].done = true;
        } catch (const UsageFailure& failure) {
            outcomes[i].error = failure.what();
            outcomes[i].usage = true;
        } catch (const PortFailure& failure) {
            outcomes[i].error = failure.what();
        } catch (const client::ModuleError& failure) {
            outcomes[i].error = failure.what();
        }
    });
    return outcomes;
}

void reportErrors(const std::vector<std::string>& ports, const std::vector<Outcome>& outcomes) {
    // Ports and outcomes are matched by index; only ports that are not done print anything.
    for (size_t i = 0; i < ports.size(); ++i)
        if (!outcomes[i].done)
            std::cerr << ports[i] << ": " << printableMessage(outcomes[i].error) << std::endl;
}

json errorsJson(const std::vector<std::string>& ports, const std::vector<Outcome>& outcomes) {
    json errors = json::array();
    for (size_t i = 0; i < ports.size(); ++i)
        if (!outcomes[i].done)
            errors.push_back({{"port", ports[i]}, {"message", outcomes[i].error}});
    return errors;
}

// The order of the checks is the precedence: a failed write, then a stop, then a usage error, then
// the count of failures. Example: three ports with one not done and none marked usage gives 1 ≠ 3,
// so exitPartial (3). All three not done gives exitDeviceError. No ports at all counts 0 failures
// and gives success.
int exitCode(const std::vector<Outcome>& outcomes, bool stopIsNormal, const DataOutput& out) {
    if (out.failed())
        return exitDeviceError;
    if (out.cutShort() || (workCutShort && !stopIsNormal))
        return exitInterrupted;
    if (std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.usage; }))
        return exitUsage;
    const auto failed = std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return !o.done; });
    if (failed == 0)
        return exitSuccess;
    return failed == static_cast<long>(outcomes.size()) ? exitDeviceError : exitPartial;
}

void checkChannel(Module& module, int channel) {
    try {
        module.checkChannel(channel);
    } catch (const client::ModuleError& failure) {
        // Only the library's invalid-parameter status becomes a usage error (exit 2); any other
        // module error is rethrown unchanged.
        if (failure.status() == EAPI_STATUS_INVALID_PARAMETER)
            throw UsageFailure(failure.what());
        throw;
    }
}

Values readValues(Module& module, const std::vector<int>& channels) {
    Values values;
    // With no channels asked for, the position in valueTexts() is the channel number, and this
    // branch has no stopPoint between channels.
    if (channels.empty()) {
        const std::vector<std::string> all = module.valueTexts();
        for (size_t channel = 0; channel < all.size(); ++channel)
            values.emplace_back(static_cast<int>(channel), all[channel]);
        return values;
    }
    // Every requested channel is checked before any value is read, so one bad channel fails the
    // port as a usage error and leaves values empty.
    for (int channel : channels)
        checkChannel(module, channel);
    for (int channel : channels) {
        stopPoint();
        values.emplace_back(channel, module.valueText(channel));
    }
    return values;
}

json valuesJson(const Values& values) {
    json list = json::array();
    for (const auto& [channel, text] : values)
        list.push_back({{"channel", channel}, {"value", valueJson(text)}, {"text", text}});
    return list;
}

std::string catalogueNote(const client::Range& range, const client::RecordedIdentity& module) {
    // An empty note means the catalogue gave a range; CatalogueNotes::note(port, range) skips it.
    // An unsupported status means the catalogue ties the code to later firmware; any other failure
    // means the code is absent.
    if (range.lookup == EAPI_STATUS_SUCCESS)
        return {};
    const std::string which = module.name + " firmware " + module.firmware;
    return range.lookup == EAPI_STATUS_UNSUPPORTED
               ? "range code " + range.codeText + " needs a later firmware than " + which + " according to the catalogue"
               : "range code " + range.codeText + " is not in the catalogue for " + which;
}

ChannelRange readRange(Module& module, int channel) {
    ChannelRange range{module.range(channel), {}};
    // The name and firmware the acquisition read: a note costs no exchange.
    range.catalogueNote = catalogueNote(range, module.recordedIdentity());
    return range;
}

std::string rangeText(const ChannelRange& range) {
    // Only minimum is tested; the code relies on maximum being set whenever minimum is.
    // std::to_string prints six decimals, so minimum 0 and maximum 10 in V give
    // "0.000000..10.000000 V".
    if (!range.minimum)
        return "code " + range.codeText + ", range unknown";
    return "code " + range.codeText + ", " + std::to_string(*range.minimum) + ".." + std::to_string(*range.maximum) + " " +
           range.unit;
}

json rangeJson(const ChannelRange& range) {
    json object = {{"channel", range.channel}, {"code", range.codeText}};
    object["minimum"] = range.minimum ? json(*range.minimum) : json(nullptr);
    object["maximum"] = range.maximum ? json(*range.maximum) : json(nullptr);
    // Unit turns null together with the limits, keyed on minimum, so a half-known range never
    // shows.
    object["unit"] = range.minimum ? json(range.unit) : json(nullptr);
    return object;
}

Row rangeCells(const ChannelRange& range) {
    // The cells are always code, minimum, maximum, unit; an unknown range leaves the last three
    // empty.
    if (!range.minimum)
        return {range.codeText, "", "", ""};
    return {range.codeText, std::to_string(*range.minimum), std::to_string(*range.maximum), range.unit};
}

void CatalogueNotes::note(const std::string& port, int channel, const std::string& why) {
    std::lock_guard lock(mutex_);
    // The catalogue is loaded at most once per CatalogueNotes, on the first note and under the
    // lock. problem_ then holds an empty string when it loaded, else the reason. An unreadable
    // catalogue makes every call build the same line.
    if (!problem_) {
        // Where it was looked for, as a whole path: the library reads a relative one from the
        // working directory.
        std::error_code error;
        // The error_code overload does not throw; if it fails, the name is used as given.
        const std::filesystem::path path = std::filesystem::absolute(rangeFile_, error);
        const client::Catalogue catalogue(error ? rangeFile_ : path.string());
        problem_ = catalogue.loaded() ? std::string() : catalogue.problem();
    }
    const std::string line = problem_->empty()
                                 ? port + ": channel " + std::to_string(channel) + ": " + printableMessage(why)
                                 : "tessaro: no range is known: " + printableMessage(*problem_);
    // insert returns false for a line already printed, so repeats from any port or thread are
    // dropped.
    if (said_.insert(line).second)
        std::cerr << line << std::endl;
}

void addRange(json& reading, const client::Range* range) {
    // A null pointer and an unknown minimum both give three null fields; the keys are always
    // written, so every reading has the same shape.
    const bool known = range && range->minimum;
    reading["unit"] = known ? json(range->unit) : json(nullptr);
    reading["minimum"] = known ? json(*range->minimum) : json(nullptr);
    reading["maximum"] = known ? json(*range->maximum) : json(nullptr);
}

std::string unitOf(const client::Range* range) { return range && range->minimum ? range->unit : std::string(); }

} // namespace tessaro::cli
