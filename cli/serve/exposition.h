// The service's answers as text, built from the station's state: the Prometheus exposition,
// the JSON API, the history as CSV, the live page's events. Pure functions, so each format is
// tested without a server.
#pragma once

#include "station.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tessaro::serve {

using json = nlohmann::ordered_json;
using Ports = std::vector<const PortState*>;

// 2026-12-12T14:08:44.123Z
std::string isoTime(int64_t timeMs);
// The inverse of isoTime (fraction optional), or a plain number of seconds since the Unix
// epoch; none for anything else.
std::optional<int64_t> parseTime(const std::string& text);

// "0..10 V", or "code 0A" when the catalogue does not know the code.
std::string rangeLabel(const client::Range& range);

std::string metricsText(const Ports& ports, int64_t now);

json moduleJson(const PortState& port);
json modulesJson(const Ports& ports);
json valuesJson(const Ports& ports);
json rangeJson(const client::Range& range);

// History of one port's channels (all, or the one given) from sinceMs on.
json historyJson(const PortState& port, std::optional<int> channel, int64_t sinceMs);
// The same as `tessaro watch --format csv`: time,port,channel,value,unit,error (the channel's
// present unit, as the history's JSON has it; error always empty here: the rings hold samples
// only), oldest sweep first; for every port when port is null.
std::string historyCsv(const Ports& ports, const PortState* port, std::optional<int> channel, int64_t sinceMs);

std::string stateEventJson(const PortState& port);
std::string sweepEventJson(const PortState& port);

// {"error": {"status": 404, "message": "..."}}
std::string errorJson(int status, const std::string& message);

// A PUT body for a channel's range: {"code": "0B"} or {"minimum": 4, "maximum": 20, "unit": "mA"}.
// False with a sentence when it is neither.
bool parseRangeBody(const std::string& body, RangeRequest& request, std::string& error);

// MQTT. A topic level for a port: wildcards, slashes and blanks become '_'.
std::string topicLevel(const std::string& port);
// One completed sweep of a port: time (UTC), port, module, firmware, and every channel's value,
// text, unit and range.
std::string mqttValuesJson(const PortState& port);
// Home Assistant discovery: per channel, its config topic and retained config (a sensor with
// the channel's unit, reading PREFIX/<port>/values and available while PREFIX/<port>/status is
// online). `station` names the device, such as the host name.
std::vector<std::pair<std::string, std::string>> discoveryConfigs(const PortState& port, const std::string& prefix,
                                                                  const std::string& station);

} // namespace tessaro::serve
