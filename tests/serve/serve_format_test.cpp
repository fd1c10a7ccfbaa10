// The service's parts that need no server: history rings, times, request bodies, options and
// the Prometheus text (checked with Prometheus's own promtool).
#include "exposition.h"
#include "history.h"
#include "serve_options.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace tessaro::serve {
namespace {

// The ring holds 3 and is fed 10 samples at 1000 to 10000 ms, so only 8000, 9000 and 10000 remain,
// oldest first. since(9000) gives 2 samples, so its bound is inclusive; since(11000) lies past the
// newest sample and gives none.
TEST(SampleRing, HoldsTheNewestSamplesInOrderAndNeverMore) {
    SampleRing ring(3);
    for (int i = 1; i <= 10; ++i)
        ring.push(makeSample(i * 1000, "+0" + std::to_string(i % 10) + ".000"));
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring.capacity(), 3u);
    const auto all = ring.since(0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].timeMs, 8000);
    EXPECT_EQ(all[2].timeMs, 10000);
    EXPECT_EQ(all[2].textView(), "+00.000");
    EXPECT_EQ(ring.since(9000).size(), 2u);
    EXPECT_TRUE(ring.since(11000).empty());
    EXPECT_EQ(ring.latest()->timeMs, 10000);
}

// makeSample keeps the text and also parses it into value. A fixed-point text gives its number, an
// exponent form gives NaN but keeps its text unchanged, and a 40-character text is kept as only
// its first 15 characters.
TEST(SampleRing, KeepsTheModulesTextAndItsNumber) {
    const Sample number = makeSample(1, "-12.500");
    EXPECT_DOUBLE_EQ(number.value, -12.5);
    const Sample garbled = makeSample(1, "+1.0e+01");
    EXPECT_TRUE(std::isnan(garbled.value));
    EXPECT_EQ(garbled.textView(), "+1.0e+01");
    const Sample longText = makeSample(1, std::string(40, '9'));
    EXPECT_EQ(longText.textView().size(), 15u); // cut, never more memory
}

// Each row gives the history in seconds, the sweep period and the capacity expected: 3600 / 0.4 =
// 9000 sweeps plus one is 9001, 3600 / 1 + 1 = 3601, 60 / 0.4 + 1 = 151. A 1 s history at a 10 s
// period is only 0.1 sweeps, yet the ring is still expected to hold 2.
TEST(RingCapacity, CoversTheHistoryAtTheSweepPeriod) {
    const struct {
        double history, period;
        size_t capacity;
    } cases[] = {{3600, 0.4, 9001}, {3600, 1, 3601}, {60, 0.4, 151}, {1, 10, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ringCapacity(c.history, c.period), c.capacity) << c.history << " s at " << c.period << " s";
}

// isoTime writes epoch milliseconds as UTC with three fraction digits and a Z. parseTime reads
// that form back, the form without a fraction (giving 000 ms) and plain epoch seconds with a
// decimal fraction. It rejects empty text, words, a date without a time, a time without a zone,
// month 13, an empty fraction, an offset zone, negatives, exponents and nan.
TEST(Times, IsoTimeAndBack) {
    EXPECT_EQ(isoTime(1797116028375), "2026-12-12T22:53:48.375Z");
    EXPECT_EQ(parseTime("2026-12-12T22:53:48.375Z"), 1797116028375);
    EXPECT_EQ(parseTime("2026-12-12T22:53:48Z"), 1797116028000);
    EXPECT_EQ(parseTime("1797116028.375"), 1797116028375);
    for (const char* bad : {"", "yesterday", "2026-12-12", "2026-12-12T22:53:48", "2026-13-12T22:53:48Z",
                            "2026-12-12T22:53:48.Z", "2026-12-12T22:53:48+01:00", "-5", "1e9", "nan"})
        EXPECT_FALSE(parseTime(bad).has_value()) << bad;
}

// The body names either a two-hex-digit code, in any case ("0b" becomes 0x0B), or integer limits
// with a unit. The same request object is reused, and after the limits body its code is expected
// empty, so a parse clears what the new body does not set.
TEST(RangeBody, CodeOrLimitsAndNothingElse) {
    RangeRequest request;
    std::string error;
    ASSERT_TRUE(parseRangeBody(R"({"code":"0b"})", request, error)) << error;
    EXPECT_EQ(request.code, 0x0B);
    ASSERT_TRUE(parseRangeBody(R"({"minimum":4,"maximum":20,"unit":"mA"})", request, error)) << error;
    EXPECT_FALSE(request.code);
    EXPECT_EQ(request.minimum, 4);
    EXPECT_EQ(request.maximum, 20);
    EXPECT_EQ(request.unit, "mA");
    // Each of these must fail with a non-empty error: no JSON, a form body, an array, a numeric
    // code, three digits or a non-hex digit, a code mixed with a unit, limits without a unit, a
    // fractional or oversized limit, an empty or long unit, and an unknown key.
    for (const char* bad : {"", "code=0B", "[]", R"({"code":11})", R"({"code":"123"})", R"({"code":"0G"})",
                            R"({"code":"0B","unit":"V"})", R"({"minimum":4,"maximum":20})",
                            R"({"minimum":4.5,"maximum":20,"unit":"mA"})", R"({"minimum":4,"maximum":20,"unit":""})",
                            R"({"minimum":4,"maximum":99999999999,"unit":"mA"})",
                            R"({"minimum":4,"maximum":20,"unit":"milliampere"})", R"({"other":1})"}) {
        EXPECT_FALSE(parseRangeBody(bad, request, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// parseListen wants host:port with any IPv6 host in brackets, which are dropped from the host it
// returns. Port 0 is accepted, 65536 is not, and neither are a missing host or port, a bare IPv6
// address, the host name listed or trailing text after the port.
TEST(Options, ListenAddressesDurationsAndLoopback) {
    std::string host, error;
    int port = -1;
    ASSERT_TRUE(parseListen("127.0.0.1:9750", host, port, error));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 9750);
    ASSERT_TRUE(parseListen("[::1]:0", host, port, error));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 0);
    for (const char* bad : {"", "9750", ":9750", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "::1:80", "example.org:80",
                            "127.0.0.1:80x"})
        EXPECT_FALSE(parseListen(bad, host, port, error)) << bad;
    // A bare number means seconds; s, m, h and d suffixes scale it, and fractions are allowed
    // (1.5h is 1.5 × 3600 = 5400). Zero, negatives, a suffix alone, an unknown suffix, exponents
    // and inf are rejected.
    double seconds = 0;
    const struct {
        const char* text;
        double seconds;
    } durations[] = {{"90", 90}, {"90s", 90}, {"10m", 600}, {"1h", 3600}, {"1.5h", 5400}, {"2d", 172800}};
    for (const auto& d : durations) {
        ASSERT_TRUE(parseDuration(d.text, seconds)) << d.text;
        EXPECT_DOUBLE_EQ(seconds, d.seconds) << d.text;
    }
    for (const char* bad : {"", "h", "0", "-1h", "1x", "1e3", "inf"})
        EXPECT_FALSE(parseDuration(bad, seconds)) << bad;
    for (const char* loopback : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "::ffff:127.0.0.1"})
        EXPECT_TRUE(isLoopback(loopback)) << loopback;
    for (const char* other : {"0.0.0.0", "::", "192.0.2.1", "2001:db8::1"})
        EXPECT_FALSE(isLoopback(other)) << other;
}

// Builds a port for the formatting tests. Channel 0 has a known 0..10 V range, while channel 1 has
// code 7F with no limits and no unit. errors is 0 when up and 1 when down.
PortState portState(const std::string& port, const std::string& name, bool up) {
    PortState state;
    state.port = port;
    state.up = up;
    state.identified = true;
    state.identity = {name, "1.00", 2};
    state.exchanges = 7;
    state.errors = up ? 0 : 1;
    client::Range volts;
    volts.channel = 0;
    volts.codeText = "0A";
    volts.minimum = 0;
    volts.maximum = 10;
    volts.unit = "V";
    client::Range unknown;
    unknown.channel = 1;
    unknown.codeText = "7F";
    state.channels.push_back({volts, SampleRing(4)});
    state.channels.push_back({unknown, SampleRing(4)});
    // Two sweeps go into the rings, at 1000 ms and 500 ms before this time, and each pushes the
    // matching lastTexts entry, so channel 1 only ever holds a text that is not a number.
    state.lastSweepMs = 1797116028000;
    state.lastTexts = {"+03.125", "garbled"};
    for (int i = 0; i < 2; ++i)
        for (size_t c = 0; c < 2; ++c)
            state.channels[c].ring.push(makeSample(1797116027000 + i * 500, state.lastTexts[c]));
    return state;
}

// Writes into the current folder, so callers create an IsolatedDir first. The inner block closes
// the stream, which flushes the file before promtool reads it. Returns the exit status, and the
// tests expect 0.
int promtool(const std::string& text) {
    {
        std::ofstream file("metrics.txt");
        file << text;
    }
    return test::runProgram({"/bin/sh", "-c", "promtool check metrics < metrics.txt"});
}

TEST(Metrics, ValuesOfModulesThatAnswerWithTheirLabels) {
    const test::IsolatedDir dir;
    const PortState up = portState("COM1", "TQM-5502AI", true);
    const PortState down = portState("COM2", "TQM-5508AI", false);
    const std::string text = metricsText({&up, &down}, 1797116028500);
    EXPECT_NE(text.find("tessaro_value{port=\"COM1\",module=\"TQM-5502AI\",firmware=\"1.00\",channel=\"0\",unit=\"V\","
                        "range=\"0..10 V\"} 3.125\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("channel=\"1\""), std::string::npos) << "a text that is no number has no value";
    EXPECT_EQ(text.find("tessaro_value{port=\"COM2\""), std::string::npos) << "a module that is down has no value";
    EXPECT_NE(text.find("tessaro_up{port=\"COM1\",module=\"TQM-5502AI\",firmware=\"1.00\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("tessaro_up{port=\"COM2\",module=\"TQM-5508AI\",firmware=\"1.00\"} 0\n"), std::string::npos);
    // The age is the metrics time ...028500 minus lastSweepMs ...028000, which is 500 ms, written
    // as 0.5 seconds.
    EXPECT_NE(text.find("tessaro_sample_age_seconds{port=\"COM1\",module=\"TQM-5502AI\",firmware=\"1.00\"} 0.5\n"),
              std::string::npos);
    EXPECT_NE(text.find("tessaro_errors_total{port=\"COM2\",module=\"TQM-5508AI\",firmware=\"1.00\"} 1\n"),
              std::string::npos);
    EXPECT_EQ(promtool(text), 0) << text;
}

TEST(Metrics, ModuleTextCannotBreakTheExposition) {
    const test::IsolatedDir dir;
    // The module name holds a quote, a brace, newlines, a line shaped like a metric, a backslash,
    // a control byte and a byte above 0x7f.
    const PortState hostile = portState("COM1", "A\"}\nfake_metric 1\n\\\x1b[2J\xff", true);
    const std::string text = metricsText({&hostile}, 1797116028000);
    EXPECT_EQ(text.find("\nfake_metric"), std::string::npos) << text;
    // The quote, the newlines and the backslash are expected escaped with a backslash, and the
    // control byte and the high byte each turned into '?'. The name therefore stays inside its
    // label.
    EXPECT_NE(text.find("module=\"A\\\"}\\nfake_metric 1\\n\\\\?[2J?\""), std::string::npos) << text;
    EXPECT_EQ(promtool(text), 0) << text;
}

TEST(History, CsvHasTheColumnsOfWatchSweepBySweep) {
    const PortState port = portState("COM1", "TQM-5502AI", true);
    // With no port filter, no channel and since 0, every sample is listed by time, then by
    // channel. The text that is no number is kept as written, and its unit and error columns are
    // empty.
    EXPECT_EQ(historyCsv({&port}, nullptr, std::nullopt, 0),
              "time,port,channel,value,unit,error\n"
              "2026-12-12T22:53:47.000Z,COM1,0,+03.125,V,\n"
              "2026-12-12T22:53:47.000Z,COM1,1,garbled,,\n"
              "2026-12-12T22:53:47.500Z,COM1,0,+03.125,V,\n"
              "2026-12-12T22:53:47.500Z,COM1,1,garbled,,\n");
    // Filtered to this port, channel 1 and since ...027500, the inclusive bound keeps only the
    // second sweep.
    EXPECT_EQ(historyCsv({&port}, &port, 1, 1797116027500),
              "time,port,channel,value,unit,error\n2026-12-12T22:53:47.500Z,COM1,1,garbled,,\n");
    // The JSON history is expected to hold a single channel, with [milliseconds, number] pairs.
    const json history = historyJson(port, 0, 0);
    ASSERT_EQ(history["channels"].size(), 1u);
    EXPECT_EQ(history["channels"][0]["unit"], "V");
    EXPECT_EQ(history["channels"][0]["samples"], json::parse("[[1797116027000,3.125],[1797116027500,3.125]]"));
}

} // namespace
} // namespace tessaro::serve

namespace tessaro::serve {
namespace {

TEST(Mqtt, BrokerUrlsAndTopicPrefixes) {
    const struct {
        const char* url;
        const char* host;
        int port;
        bool tls;
    } good[] = {{"mqtt://localhost", "localhost", 1883, false},
                {"mqtt://broker.plant:1884", "broker.plant", 1884, false},
                {"mqtts://10.0.0.5", "10.0.0.5", 8883, true},
                {"mqtts://10.0.0.5:8884/", "10.0.0.5", 8884, true},
                {"mqtt://[::1]:1999", "::1", 1999, false},
                {"mqtt://[::1]", "::1", 1883, false}};
    for (const auto& g : good) {
        std::string host, error;
        int port = 0;
        // Starts at the opposite of the expected value, so a passing check shows the parser wrote
        // tls itself.
        bool tls = !g.tls;
        ASSERT_TRUE(parseMqttUrl(g.url, host, port, tls, error)) << g.url << ": " << error;
        EXPECT_EQ(host, g.host) << g.url;
        EXPECT_EQ(port, g.port) << g.url;
        EXPECT_EQ(tls, g.tls) << g.url;
    }
    for (const char* bad : {"", "localhost", "http://localhost", "mqtt://", "mqtt://:1883", "mqtt://host:",
                            "mqtt://host:0", "mqtt://host:65536", "mqtt://host:x", "mqtt://::1:1883",
                            "mqtt://[::1", "mqtt://user@host", "mqtt://host/topic", "mqtt://[::1]x"}) {
        std::string host, error;
        int port = 0;
        bool tls = false;
        EXPECT_FALSE(parseMqttUrl(bad, host, port, tls, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // A prefix must be non-empty, with no slash at either end, no empty level and no + or #
    // wildcard; spaces are allowed. topicLevel turns slashes, wildcards and spaces into
    // underscores.
    for (const char* good : {"tessaro/station1", "plant/hall 2/tessaro", "t"})
        EXPECT_TRUE(validTopicPrefix(good)) << good;
    for (const char* bad : {"", "/tessaro", "tessaro/", "a//b", "tessaro/+", "tessaro/#"})
        EXPECT_FALSE(validTopicPrefix(bad)) << bad;
    EXPECT_EQ(topicLevel("COM3"), "COM3");
    EXPECT_EQ(topicLevel("a/b+c#d e"), "a_b_c_d_e");
}

TEST(Mqtt, ValuesMessageHasTimeModuleFirmwareAndEveryChannel) {
    const PortState port = portState("COM1", "TQM-5502AI", true);
    const auto message = nlohmann::json::parse(mqttValuesJson(port));
    // The time is lastSweepMs, not the time of a ring sample.
    EXPECT_EQ(message["time"], "2026-12-12T22:53:48.000Z");
    EXPECT_EQ(message["port"], "COM1");
    EXPECT_EQ(message["module"], "TQM-5502AI");
    EXPECT_EQ(message["firmware"], "1.00");
    ASSERT_EQ(message["channels"].size(), 2u);
    EXPECT_EQ(message["channels"][0], nlohmann::json::parse(
                                          R"({"channel":0,"value":3.125,"text":"+03.125","unit":"V","range":"0..10 V"})"));
    // A text that is no number: no value, but the text is kept.
    EXPECT_TRUE(message["channels"][1]["value"].is_null());
    EXPECT_EQ(message["channels"][1]["text"], "garbled");
    // A range without limits is labelled by its code.
    EXPECT_EQ(message["channels"][1]["range"], "code 7F");
}

TEST(Mqtt, DiscoveryMakesASensorPerChannelWithItsUnit) {
    const PortState port = portState("COM1", "TQM-5502AI", true);
    const auto configs = discoveryConfigs(port, "tessaro/st.1", "st.1");
    ASSERT_EQ(configs.size(), 2u);
    // The discovery topic and unique_id use the id with '.' turned into '_' ("st.1" becomes
    // "st_1"), while the state and availability topics keep the prefix as given.
    EXPECT_EQ(configs[0].first, "homeassistant/sensor/tessaro_st_1_COM1/ch0/config");
    const auto volts = nlohmann::json::parse(configs[0].second);
    EXPECT_EQ(volts["unit_of_measurement"], "V");
    EXPECT_EQ(volts["state_topic"], "tessaro/st.1/COM1/values");
    EXPECT_EQ(volts["availability_topic"], "tessaro/st.1/COM1/status");
    // The template picks the channel by its index in the values message.
    EXPECT_EQ(volts["value_template"], "{{ value_json.channels[0].value }}");
    EXPECT_EQ(volts["unique_id"], "tessaro_st_1_COM1_ch0");
    EXPECT_EQ(volts["device"]["model"], "TQM-5502AI");
    // A range the catalogue does not know has no unit to claim.
    EXPECT_FALSE(nlohmann::json::parse(configs[1].second).contains("unit_of_measurement"));
}

} // namespace
} // namespace tessaro::serve
