/*
 * Turns the shared port states into what the station's server hands out: Prometheus text metrics,
 * JSON for modules, values and history, CSV history, event payloads, MQTT payloads and Home
 * Assistant discovery configs. It also parses request times and range bodies. Every builder only
 * reads PortState (up, last texts, channels with ranges and sample rings, counters, identity).
 * Times are milliseconds since 1970, with 0 for "no sweep yet", and isoTime gives them the command
 * line's UTC form.
 */
#include "exposition.h"

#include "output_format.h" // the command line's CSV rows and times, so history.csv matches tessaro watch
#include "value_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tessaro::serve {

namespace {

// Compact one-line JSON; invalid UTF-8 from a module becomes U+FFFD instead of an exception.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// to_chars without a precision gives the shortest text that reads back as the same double, such as
// 0.1.
std::string number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Label values are UTF-8 text in quotes; module texts are bytes from a serial line, so
// anything else is replaced rather than trusted.
std::string labelValue(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F)
            out += '?';
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The same three labels open every series of a port, so its series can be joined across families.
std::string moduleLabels(const PortState& port) {
    return "port=\"" + labelValue(port.port) + "\",module=\"" + labelValue(port.identity.name) + "\",firmware=\"" +
           labelValue(port.identity.firmware) + "\"";
}

// Each family's HELP and TYPE lines come before its samples.
void family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// A text that parseValue does not read as a number becomes null.
json valueJson(const std::string& text) {
    const std::optional<double> number = client::parseValue(text);
    return number ? json(*number) : json(nullptr);
}

// One entry per last text; a channel beyond the known channels gets an empty unit.
json channelValues(const PortState& port) {
    json values = json::array();
    for (size_t i = 0; i < port.lastTexts.size(); ++i) {
        json value = {{"channel", i}, {"value", valueJson(port.lastTexts[i])}, {"text", port.lastTexts[i]}};
        value["unit"] = i < port.channels.size() ? port.channels[i].range.unit : "";
        values.push_back(value);
    }
    return values;
}

// 0 marks "no sweep yet" and becomes null rather than the 1970 epoch.
json timeJson(int64_t timeMs) { return timeMs ? json(isoTime(timeMs)) : json(nullptr); }

} // namespace

// Milliseconds since 1970 in the command line's timestamp form, so server output and watch agree.
std::string isoTime(int64_t timeMs) {
    return cli::utcTimestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(timeMs)));
}

// Takes either seconds since 1970 as digits with an optional fraction, or date and time with an
// optional fraction and a trailing Z, and returns milliseconds. Any other text returns none.
std::optional<int64_t> parseTime(const std::string& text) {
    if (text.empty() || text.size() > 40)
        return std::nullopt;
    // Digits and dots only: 1700000000.5 gives 1700000000500. The 1e13 limit keeps seconds * 1000
    // inside int64_t, and a second dot stops strtod short of the end, so the text is refused.
    if (text.find_first_not_of("0123456789.") == std::string::npos) {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds > 1e13)
            return std::nullopt;
        return static_cast<int64_t>(std::llround(seconds * 1000));
    }
    int year, month, day, hour, minute, second, used = 0;
    // %n records how far the six fields reached. Requiring 19 characters means every field used
    // its full width, so a one-digit month is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6 ||
        used != 19)
        return std::nullopt;
    // Checks each field on its own; timegm then does the calendar arithmetic.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970)
        return std::nullopt;
    std::string rest = text.substr(19);
    int64_t millis = 0;
    // Any number of fraction digits, of which the first three count, padded with zeros: .5 gives
    // 500 ms and .1234 gives 123.
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
            ++digits;
        if (digits == 1)
            return std::nullopt;
        std::string fraction = rest.substr(1, digits - 1) + "000";
        millis = std::atoi(fraction.substr(0, 3).c_str());
        rest = rest.substr(digits);
    }
    // Only Z is accepted after the time, so an offset such as +01:00 is refused.
    if (rest != "Z")
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would read them as local time.
    return static_cast<int64_t>(timegm(&utc)) * 1000 + millis;
}

// With both bounds known the label reads like 4..20 mA; otherwise it shows the module's range code
// text.
std::string rangeLabel(const client::Range& range) {
    if (range.minimum && range.maximum)
        return std::to_string(*range.minimum) + ".." + std::to_string(*range.maximum) + " " + range.unit;
    return "code " + range.codeText;
}

// The families come in a fixed order, and each gets its header even when no port adds a line. now
// uses the same milliseconds as lastSweepMs.
std::string metricsText(const Ports& ports, int64_t now) {
    std::string out;
    family(out, "tessaro_value", "gauge", "Present value of a module's channel, in the unit of its range.");
    for (const PortState* port : ports) {
        if (!port->up || port->lastSweepMs == 0)
            continue; // a module that is down has no present value
        // Only indexes that have both a text and a range; a NaN sample is left out, so that series
        // has no point in this scrape.
        for (size_t i = 0; i < port->lastTexts.size() && i < port->channels.size(); ++i) {
            const Sample sample = makeSample(0, port->lastTexts[i]);
            if (std::isnan(sample.value))
                continue;
            const client::Range& range = port->channels[i].range;
            out += "tessaro_value{" + moduleLabels(*port) + ",channel=\"" + std::to_string(i) + "\",unit=\"" +
                   labelValue(range.unit) + "\",range=\"" + labelValue(rangeLabel(range)) + "\"} " +
                   number(sample.value) + "\n";
        }
    }
    // Every port gets up, exchanges and errors lines, identified or not; value and age lines need
    // a sweep.
    family(out, "tessaro_up", "gauge", "Whether the module answers (1) or is down (0).");
    for (const PortState* port : ports)
        out += "tessaro_up{" + moduleLabels(*port) + "} " + (port->up ? "1" : "0") + "\n";
    family(out, "tessaro_sample_age_seconds", "gauge", "Seconds since the module's last complete sweep.");
    // The age is clamped at 0, so a clock stepping back never yields a negative age; 2500 ms gives
    // 2.5.
    for (const PortState* port : ports)
        if (port->lastSweepMs != 0)
            out += "tessaro_sample_age_seconds{" + moduleLabels(*port) + "} " +
                   number(static_cast<double>(std::max<int64_t>(now - port->lastSweepMs, 0)) / 1000.0) + "\n";
    family(out, "tessaro_exchanges_total", "counter", "Exchanges with the module.");
    for (const PortState* port : ports)
        out += "tessaro_exchanges_total{" + moduleLabels(*port) + "} " + std::to_string(port->exchanges) + "\n";
    family(out, "tessaro_errors_total", "counter", "Exchanges with the module that failed.");
    for (const PortState* port : ports)
        out += "tessaro_errors_total{" + moduleLabels(*port) + "} " + std::to_string(port->errors) + "\n";
    return out;
}

json rangeJson(const client::Range& range) {
    json object = {{"channel", range.channel}, {"code", range.codeText}};
    // A missing bound becomes null, which keeps an unknown range apart from a bound of zero.
    object["minimum"] = range.minimum ? json(*range.minimum) : json(nullptr);
    object["maximum"] = range.maximum ? json(*range.maximum) : json(nullptr);
    object["unit"] = range.unit;
    object["label"] = rangeLabel(range);
    return object;
}

json moduleJson(const PortState& port) {
    json ranges = json::array();
    for (const ChannelState& channel : port.channels)
        ranges.push_back(rangeJson(channel.range));
    // since is always present; reason appears only while the module is down, and the identity
    // fields only once it is identified.
    json object = {{"port", port.port}, {"up", port.up}, {"since", isoTime(port.sinceMs)}};
    object["reason"] = port.up ? json(nullptr) : json(port.reason);
    object["name"] = port.identified ? json(port.identity.name) : json(nullptr);
    object["firmware"] = port.identified ? json(port.identity.firmware) : json(nullptr);
    object["channels"] = port.identified ? json(port.identity.channels) : json(nullptr);
    object["ranges"] = ranges;
    object["exchanges"] = port.exchanges;
    object["errors"] = port.errors;
    object["last_sweep"] = timeJson(port.lastSweepMs);
    return object;
}

// Ports appear in the order they are given.
json modulesJson(const Ports& ports) {
    json list = json::array();
    for (const PortState* port : ports)
        list.push_back(moduleJson(*port));
    return {{"modules", list}};
}

json valuesJson(const Ports& ports) {
    json list = json::array();
    for (const PortState* port : ports) {
        json object = {{"port", port->port}, {"up", port->up}, {"time", timeJson(port->lastSweepMs)}};
        object["values"] = channelValues(*port);
        list.push_back(object);
    }
    return {{"modules", list}};
}

// When channel is given, only that index is kept, and an index past the channels gives an empty
// array. Each sample is a [time ms, value] pair, with NaN written as null.
json historyJson(const PortState& port, std::optional<int> channel, int64_t sinceMs) {
    json channels = json::array();
    for (size_t i = 0; i < port.channels.size(); ++i) {
        if (channel && static_cast<size_t>(*channel) != i)
            continue;
        json samples = json::array();
        for (const Sample& sample : port.channels[i].ring.since(sinceMs))
            samples.push_back({sample.timeMs, std::isnan(sample.value) ? json(nullptr) : json(sample.value)});
        channels.push_back({{"channel", i}, {"unit", port.channels[i].range.unit}, {"samples", samples}});
    }
    return {{"port", port.port}, {"up", port.up}, {"channels", channels}};
}

// Merges each port's channels by time. Each round finds the earliest pending time across all
// channels and writes, in channel order, every channel whose next sample has that time. Example:
// channel 0 at 1000 and 2000 and channel 1 at 1000 give rows 0@1000, 1@1000, 0@2000.
std::string historyCsv(const Ports& ports, const PortState* only, std::optional<int> channel, int64_t sinceMs) {
    std::string text = cli::csvRow({"time", "port", "channel", "value", "unit", "error"});
    for (const PortState* port : ports) {
        if (only && port != only)
            continue;
        // Channels of one sweep share its time: write them sweep by sweep, as watch does.
        std::vector<std::vector<Sample>> perChannel;
        // Unselected channels get empty lists, so indexes stay in line with port->channels.
        for (size_t i = 0; i < port->channels.size(); ++i)
            perChannel.push_back(!channel || static_cast<size_t>(*channel) == i ? port->channels[i].ring.since(sinceMs)
                                                                                 : std::vector<Sample>{});
        std::vector<size_t> next(perChannel.size(), 0);
        for (;;) {
            int64_t earliest = INT64_MAX;
            for (size_t i = 0; i < perChannel.size(); ++i)
                if (next[i] < perChannel[i].size())
                    earliest = std::min(earliest, perChannel[i][next[i]].timeMs);
            // Every list is used up.
            if (earliest == INT64_MAX)
                break;
            const std::string time = isoTime(earliest);
            for (size_t i = 0; i < perChannel.size(); ++i) {
                if (next[i] < perChannel[i].size() && perChannel[i][next[i]].timeMs == earliest) {
                    const client::Range& range = port->channels[i].range;
                    // Writes the sample's text rather than its parsed value. The unit appears only
                    // for a range with bounds, and the error column stays empty.
                    text += cli::csvRow({time, port->port, std::to_string(i), std::string(perChannel[i][next[i]].textView()),
                                         range.minimum ? range.unit : "", ""});
                    ++next[i];
                }
            }
        }
    }
    return text;
}

// One-line JSON for a state change and for a finished sweep, without the trailing newline that
// errorJson adds.
std::string stateEventJson(const PortState& port) { return dump(moduleJson(port)); }

std::string sweepEventJson(const PortState& port) {
    return dump({{"port", port.port}, {"time", timeJson(port.lastSweepMs)}, {"values", channelValues(port)}});
}

std::string errorJson(int status, const std::string& message) {
    return dump({{"error", {{"status", status}, {"message", message}}}}) + "\n";
}

// Accepts exactly one of two shapes: code alone, or minimum, maximum and unit together. Unknown
// members are checked first, so the error names the stray key, and request is reset before it is
// filled.
bool parseRangeBody(const std::string& body, RangeRequest& request, std::string& error) {
    // Parses without exceptions; bad JSON comes back discarded.
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        error = "the body is not a JSON object";
        return false;
    }
    for (const auto& [key, value] : parsed.items()) {
        if (key != "code" && key != "minimum" && key != "maximum" && key != "unit") {
            error = "unknown member \"" + key + "\" (give code, or minimum, maximum and unit)";
            return false;
        }
    }
    request = RangeRequest{};
    if (parsed.contains("code")) {
        if (parsed.size() != 1 || !parsed["code"].is_string()) {
            error = "give code alone, as text of two hexadecimal digits such as \"0B\"";
            return false;
        }
        const std::string code = parsed["code"].get<std::string>();
        // One or two hex digits in either case: B and 0b both give 11.
        if (code.empty() || code.size() > 2 || code.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            error = "not a range code: \"" + code + "\" (two hexadecimal digits, such as \"0B\")";
            return false;
        }
        request.code = static_cast<uint8_t>(std::strtoul(code.c_str(), nullptr, 16));
        return true;
    }
    // The JSON integers that fit int32_t; 1.0 is parsed as a float and is refused.
    const auto whole = [](const json& value) {
        return value.is_number_integer() && value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
    };
    // Unknown keys are already refused and code is absent, so size 3 means all three members are
    // present; a missing one reads as null and fails its check.
    if (parsed.size() != 3 || !whole(parsed.value("minimum", json())) || !whole(parsed.value("maximum", json())) ||
        !parsed.value("unit", json()).is_string()) {
        error = "give code, or minimum and maximum as whole numbers and unit as text";
        return false;
    }
    request.minimum = parsed["minimum"].get<int32_t>();
    request.maximum = parsed["maximum"].get<int32_t>();
    request.unit = parsed["unit"].get<std::string>();
    // The unit's length counts bytes.
    if (request.unit.empty() || request.unit.size() > 7) {
        error = "the unit must have 1 to 7 characters";
        return false;
    }
    return true;
}

// MQTT uses / to separate levels and + and # as wildcards. Those, space and NUL become _, and an
// empty port becomes _, so the topic keeps a level. For example, /dev/COM1 gives _dev_COM1.
std::string topicLevel(const std::string& port) {
    std::string level = port;
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#' || c == ' ' || c == '\0')
            c = '_';
    return level.empty() ? "_" : level;
}

// Like the values payload, plus each channel's range label, which is null for a channel with no
// known range.
std::string mqttValuesJson(const PortState& port) {
    json channels = json::array();
    for (size_t i = 0; i < port.lastTexts.size(); ++i) {
        json channel = {{"channel", i}, {"value", valueJson(port.lastTexts[i])}, {"text", port.lastTexts[i]}};
        const bool known = i < port.channels.size();
        channel["unit"] = known ? port.channels[i].range.unit : "";
        channel["range"] = known ? json(rangeLabel(port.channels[i].range)) : json(nullptr);
        channels.push_back(channel);
    }
    return dump({{"time", timeJson(port.lastSweepMs)},
                 {"port", port.port},
                 {"module", port.identity.name},
                 {"firmware", port.identity.firmware},
                 {"channels", channels}});
}

// One (topic, payload) pair per channel. The node joins station and port level and keeps only id
// characters: station lab 1 with port /dev/COM1 gives tessaro_lab_1__dev_COM1, and unique_id adds
// _ch and the index.
std::vector<std::pair<std::string, std::string>> discoveryConfigs(const PortState& port, const std::string& prefix,
                                                                  const std::string& station) {
    // Home Assistant allows [a-zA-Z0-9_-] in node and object ids.
    const auto id = [](std::string text) {
        for (char& c : text)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                c = '_';
        return text;
    };
    const std::string level = topicLevel(port.port);
    const std::string node = id("tessaro_" + station + "_" + level);
    std::vector<std::pair<std::string, std::string>> configs;
    for (size_t i = 0; i < port.channels.size(); ++i) {
        const std::string index = std::to_string(i);
        // value_template takes channel i's number from the values topic, and availability follows
        // the status topic's online and offline.
        json config = {
            {"name", port.port + " channel " + index},
            {"unique_id", node + "_ch" + index},
            {"state_topic", prefix + "/" + level + "/values"},
            {"value_template", "{{ value_json.channels[" + index + "].value }}"},
            {"availability_topic", prefix + "/" + level + "/status"},
            {"payload_available", "online"},
            {"payload_not_available", "offline"},
            {"state_class", "measurement"},
            {"device",
             {{"identifiers", json::array({node})},
              {"name", port.identity.name + " on " + port.port + " (" + station + ")"},
              {"model", port.identity.name},
              {"sw_version", port.identity.firmware}}}};
        // A range with no unit gets no unit_of_measurement.
        if (!port.channels[i].range.unit.empty())
            config["unit_of_measurement"] = port.channels[i].range.unit;
        configs.emplace_back("homeassistant/sensor/" + node + "/ch" + index + "/config", dump(config));
    }
    return configs;
}

} // namespace tessaro::serve
