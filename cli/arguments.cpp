/*
 * Turns the command line into an Arguments value, or into a Finished result with an exit code,
 * using CLI11. parseArguments builds one subcommand per command, all writing into the same
 * Arguments fields or into locals staged for later, adds the common options to every command and
 * to the program itself, and then parses. Afterwards it works out which command ran and checks
 * what CLI11 cannot: options given before a command that does not take them, port names and
 * repeats, range words, duration, layout and the serve options. Every usage problem is thrown as
 * UsageError inside the parse and ends as a message on standard error with exitUsage; help and
 * version text goes back to the caller to write.
 */
#include "arguments.h"

#include "duration.h"
#include "port_name.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

namespace tessaro::cli {

namespace {

// Shown at the top of tessaro --help.
const char* const description =
    "tessaro: reads and sets analog-input modules (TQM-5502AI, TQM-5508AI) on serial ports.\n"
    "Standard output carries only the data; the library's diagnostic lines and the error\n"
    "messages go to standard error.";

// The serve example after the #if is joined to this raw string only in builds with the service.
const char* const footer = R"(Ports are named COM1 to COM32 and opened as DIR/<name>, where DIR is --port-dir, else
$TESSARO_PORT_DIR, else /dev; a device such as /dev/ttyUSB0 is reached through a COM link to
it. Several ports run in parallel, one thread per port. Channels are numbered from 0. Run
'tessaro COMMAND --help' for a command's options.

The options of the command above go before or after the command's name; given twice, the
last one counts. --quiet turns the library's diagnostic lines off whatever TESSARO_DIAGNOSTICS
says; without it, TESSARO_DIAGNOSTICS=off does the same.

Output formats (--format): text for people; csv with a header line; json, one object for
list, info, read, get-range and set-range, and one object per line for watch. Values are the
module's own text; in JSON also as a number ("value", null when the text is not a number).
watch's values carry their units (read's with --ranges): text "0=+03.125 V", a CSV column
"unit", JSON "unit", "minimum" and "maximum" (null when the catalogue does not know the code).

Exit status:
  0    success
  1    a device or module error (every port named failed, or the library cannot be loaded),
       or an output (or the file of -o) that cannot be written
  2    usage error: an unknown option, a bad port name, a channel the module lacks, a range
       the catalogue does not hold for the module (even when other ports worked)
  3    partial: some ports failed, the others are reported
  130  interrupted by Ctrl-C before a one-shot command finished (watch ends normally), or
       while standard output took nothing (a full pipe)

Examples:
  tessaro list
  tessaro read COM3 --format json | jq '.values[].value'
  tessaro watch COM3 COM4 -c 0 -i 2 -n 100 --format csv > log.csv
  tessaro watch COM3 COM4 -i 10 --duration 8h --format csv --layout wide -o log.csv
  tessaro set-range COM3 -c 1 4 20 mA)"
#if TESSARO_SERVE
                           R"(
  tessaro serve --listen 127.0.0.1:9750 --history 1h)"
#endif
    ;

// Thrown for every mistake CLI11 cannot see; parseArguments catches it next to CLI::ParseError and
// prints the same two lines for both.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// CLI11's help as a person needs it: an option a command cannot do without shows in its usage
// line and is marked REQUIRED, and a positional of one or three words shows its words.
class HelpFormatter : public CLI::Formatter {
public:
    // Collects each required, non-positional option that has a group (CLI11 hides an option with
    // an empty group) and inserts them before " [OPTIONS]". For example, get-range's usage gains "
    // -c CH", since -c has the short name c and the text CH.
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        std::string required;
        for (const CLI::Option* option : app->get_options([](const CLI::Option* o) {
                 return o->get_required() && o->nonpositional() && !o->get_group().empty();
             })) {
            const auto& shortNames = option->get_snames();
            // The short name is preferred; an option with only a long name shows as --name.
            required += " " + (shortNames.empty() ? "--" + option->get_lnames().front() : "-" + shortNames.front());
            if (!option->get_option_text().empty())
                required += " " + option->get_option_text();
        }
        const size_t options = usage.find(" [OPTIONS]");
        // When CLI11's usage has no " [OPTIONS]", the required options are left out rather than
        // placed elsewhere.
        if (!required.empty() && options != std::string::npos)
            usage.insert(options, required);
        return usage;
    }
    std::string make_option_opts(const CLI::Option* option) const override {
        std::string text = CLI::Formatter::make_option_opts(option);
        // A text of our own replaces CLI11's whole description of the value, REQUIRED included.
        if (!option->get_option_text().empty() && option->get_required())
            text += " " + get_label("REQUIRED");
        return text;
    }
    // An option with a text of its own shows just that text in the usage: bare when required, in
    // brackets otherwise, so --format appears as [FORMAT].
    std::string make_option_usage(const CLI::Option* option) const override {
        if (option->get_option_text().empty())
            return CLI::Formatter::make_option_usage(option);
        return option->get_required() ? option->get_option_text() : "[" + option->get_option_text() + "]";
    }
};

// The library's diagnostic lines off, whatever TESSARO_DIAGNOSTICS says (main sets it before
// the library loads).
void addQuiet(CLI::App& command, Arguments& args) {
    command.add_flag("-q,--quiet", args.quiet, "no diagnostic lines from the library (errors are still said)");
}

// Options every command takes, given before or after its name (tessaro --format json list,
// tessaro list --format json). Given twice, the last one counts: a script's or an alias's
// choice can be overridden by one given after it.
void addCommonOptions(CLI::App& command, Arguments& args) {
    // The value is stored through a callback, and with TakeLast only the last --format given
    // reaches it. The validator below has already refused any other word, so the Text fallback
    // here only ever sees "text".
    command.add_option_function<std::string>(
               "--format",
               [&args](const std::string& name) {
                   args.format = name == "json" ? Format::Json : name == "csv" ? Format::Csv : Format::Text;
               },
               "output format: text, csv or json (default text)")
        ->check(CLI::Validator(
            [](std::string& name) {
                // An empty string is CLI11's sign that a value is valid; any other text is the
                // error shown to the user.
                return name == "text" || name == "csv" || name == "json" ? std::string()
                                                                         : "the format is text, csv or json: " + name;
            },
            ""))
        ->option_text("FORMAT");
    command.add_option("--port-dir", args.portDir, "port directory (instead of $TESSARO_PORT_DIR)")
        ->option_text("DIR");
    addQuiet(command, args);
}

// The options addCommonOptions gave: the last of several counts, whatever they are.
void lastOneCounts(CLI::App& command) {
    // Every single-value option of the command gets TakeLast, not only the common ones: -i, -n and
    // -o as well. Options that collect several values, such as the repeated -c, keep collecting.
    for (CLI::Option* option : command.get_options())
        if (option->nonpositional() && option->get_expected_max() == 1)
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// CLI11's own range checks print the limits of a double; these say what is wrong in words.
// Not a number and infinity are outside every range.
CLI::Validator within(double minimum, double maximum, const std::string& message) {
    return CLI::Validator(
        [minimum, maximum, message](std::string& text) {
            try {
                size_t used = 0;
                // used must reach the end, so "5x" fails. "nan" fails both comparisons, "inf" is
                // above even the largest double, and an out-of-range number throws; all of these
                // get the message.
                const double value = std::stod(text, &used);
                if (used == text.size() && value >= minimum && value <= maximum)
                    return std::string();
            } catch (const std::exception&) {
            }
            return message + ": " + text;
        },
        "");
}

// The upper bound is the largest finite double, so every finite number at or above minimum passes
// while infinity still fails.
CLI::Validator atLeast(double minimum, const std::string& message) {
    return within(minimum, std::numeric_limits<double>::max(), message);
}

void addChannels(CLI::App& command, Arguments& args, bool required) {
    auto* option = command.add_option("-c,--channel", args.channels,
                                      required ? "channel number, from 0" : "channel number, from 0 (repeatable; default all)")
                       ->check(atLeast(0, "channels are numbered from 0"))
                       ->allow_extra_args(false)
                       ->option_text("CH");
    // A required channel is exactly one, because get-range and set-range each work on a single
    // channel.
    if (required)
        option->required()->expected(1);
}

// The data commands can write their data to a file instead of standard output.
void addOutputFile(CLI::App& command, Arguments& args) {
    command.add_option("-o,--output", args.outputFile,
                       "write the data to FILE (replaced if it exists; every line written at once) "
                       "instead of standard output")
        ->option_text("FILE");
}

// Both checks must pass. portNameToSlot fills the slot, which checkPorts compares to catch two
// spellings of one port.
bool isPortName(std::string_view name, int* slot) {
    return portNameToSlot(name, slot) == EAPI_STATUS_SUCCESS && portNameStaysInPortDirectory(name);
}

// Why a word is no port name, said so that it leads to the right one.
std::string notAPortName(const std::string& word, const std::string& portDir) {
    // Windows' own spellings of a port, \\.\COM3 and COM3:, mean the port name inside them.
    std::string_view bare = word;
    // rfind at position 0 tests for a prefix: "\\.\COM3" becomes COM3, and "COM3:" then loses its
    // colon.
    if (bare.rfind("\\\\.\\", 0) == 0)
        bare.remove_prefix(4);
    if (!bare.empty() && bare.back() == ':')
        bare.remove_suffix(1);
    int slot = 0;
    // The hint is given only when something was stripped and what remains is a port name. A plain
    // COM3 never gets here, because checkPorts calls this only for words it rejected.
    if (bare.size() != word.size() && isPortName(bare, &slot))
        return "give the port as " + std::string(bare) + ", not " + word + " (port names are COM1 to COM32)";
#ifdef TESSARO_COM_NAME_RULES
    // A device path: the port needs a COM name in the port directory. The udev rules the
    // package ships give a ttyUSB<n> adapter the alias ttyVCP<n>, which list looks for.
    if (word.find('/') != std::string::npos) {
        // An empty --port-dir is resolved to /dev here, matching how the library opens names.
        const std::string dir = portDir.empty() ? "/dev" : portDir;
        const std::string device = word.substr(word.rfind('/') + 1);
        std::string target = word;
        std::string alias;
        // Only ttyUSB followed by nothing but digits gets the alias, and size > 6 requires at
        // least one digit. /dev/ttyUSB0 therefore suggests ln -s /dev/ttyVCP0 DIR/COM3, while
        // /dev/ttyACM0 is suggested as given.
        if (device.rfind("ttyUSB", 0) == 0 && device.size() > 6 &&
            device.find_first_not_of("0123456789", 6) == std::string::npos) {
            target = "/dev/ttyVCP" + device.substr(6);
            alias = " (ttyVCP" + device.substr(6) + " is the alias the rules in " TESSARO_VCP_ALIAS_RULES
                    " give the adapter, and what list looks for; the example rules in " TESSARO_COM_NAME_RULES
                    " make such a link whenever the adapter is plugged in)";
        }
        return word + " is a device path, not a port name: tessaro takes COM1 to COM32 and opens them in the port "
                      "directory, here " + dir + " (--port-dir, else $TESSARO_PORT_DIR, else /dev). Link a COM name "
                      "to the device, such as ln -s " + target + " " + dir + "/COM3" + alias +
               ", or make the link in a directory of your own and give it as --port-dir";
    }
#else
    (void)portDir;
#endif
    return word + ": not a valid port name (COM1 to COM32)";
}

// Ports are compared by slot rather than by text, so two spellings of one port are caught; the
// message names the spelling seen first.
void checkPorts(const std::vector<std::string>& ports, const std::string& portDir) {
    std::map<int, std::string> seen;
    for (const std::string& port : ports) {
        int slot = 0;
        if (!isPortName(port, &slot))
            throw UsageError(notAPortName(port, portDir));
        if (auto [it, fresh] = seen.emplace(slot, port); !fresh)
            throw UsageError(it->second == port ? port + " is given twice"
                                                : it->second + " and " + port + " are the same port");
    }
}

// Base 10 refuses hexadecimal; used must reach the end and the value must fit int32, so "20mA" and
// "3000000000" are usage errors.
int32_t parseInt32(const std::string& text, const char* what) {
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used, 10);
        if (used == text.size() && value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(value);
    } catch (const std::exception&) {
    }
    throw UsageError(std::string("not a whole number for the ") + what + ": " + text);
}

// One word is a code: "0x0A", "0A" and "a" all give 10. "0x" alone is not stripped, since it has
// only two characters, and fails on its 'x'. Three words are minimum, maximum and unit; two words
// end at the count check below.
RangeRequest parseRange(const std::vector<std::string>& words) {
    RangeRequest range;
    if (words.size() == 1) {
        std::string_view digits = words[0];
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        if (digits.empty() || digits.size() > 2 ||
            digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos)
            throw UsageError("not a range code: " + words[0] + " (two hexadecimal digits, such as 0A)");
        range.code = static_cast<uint8_t>(std::stoul(std::string(digits), nullptr, 16));
        return range;
    }
    if (words.size() != 3)
        throw UsageError("give a range code, or a minimum, a maximum and a unit");
    range.minimum = parseInt32(words[0], "minimum");
    range.maximum = parseInt32(words[1], "maximum");
    range.unit = words[2];
    // The length is counted in bytes, so a unit written in multibyte UTF-8 uses more of the seven
    // than it shows.
    if (range.unit.empty() || range.unit.size() > 7)
        throw UsageError("the unit must have 1 to 7 characters: " + range.unit);
    return range;
}

#if TESSARO_SERVE
// The MQTT options need the broker's URL; a CA only means something over TLS, a user needs a
// password file (a password on the command line would show in the process list).
void checkMqtt(serve::ServeOptions& options) {
    const bool anyOther = !options.mqttCaFile.empty() || !options.mqttTopic.empty() || !options.mqttUser.empty() ||
                          !options.mqttPasswordFile.empty() || options.mqttDiscovery;
    if (options.mqttUrl.empty()) {
        if (anyOther)
            throw UsageError("the --mqtt-... options need --mqtt mqtt://HOST[:PORT]");
        return;
    }
    std::string error;
    // parseMqttUrl also fills the host, the port and whether TLS is used; the --mqtt-ca check
    // below reads the TLS flag it set.
    if (!serve::parseMqttUrl(options.mqttUrl, options.mqttHost, options.mqttPort, options.mqttTls, error))
        throw UsageError(error);
    if (!options.mqttCaFile.empty() && !options.mqttTls)
        throw UsageError("--mqtt-ca is for a TLS broker: give it as mqtts://");
    if (!options.mqttPasswordFile.empty() && options.mqttUser.empty())
        throw UsageError("--mqtt-password-file needs --mqtt-user");
    if (!options.mqttTopic.empty() && !serve::validTopicPrefix(options.mqttTopic))
        throw UsageError("not a topic prefix to publish under (no + or #, no empty levels): " + options.mqttTopic);
    if (options.mqttQueue < 1)
        throw UsageError("--mqtt-queue keeps at least 1 message");
}

// The service's options together: a non-loopback address that may set ranges needs a token,
// and the history must fit the memory it is given.
void checkServe(serve::ServeOptions& options, const std::string& listen, const std::string& history) {
    std::string error;
    if (!serve::parseListen(listen, options.listenHost, options.listenPort, error))
        throw UsageError(error);
    if (!serve::parseDuration(history, options.historySeconds))
        throw UsageError("not a duration for --history: " + history + " (such as 90s, 10m, 1h)");
    if (!std::isfinite(options.intervalSeconds) || options.intervalSeconds > 3600)
        throw UsageError("the interval is at most 3600 seconds");
    constexpr double maxSamples = 100000; // per channel: 3.2 MB
    // Samples per channel are history divided by the interval, with the interval counted as at
    // least 0.4 s. 1h at the default 0.4 s is 9000 samples; 12h at 0.1 s counts as 43200 / 0.4 =
    // 108000 and is refused.
    if (options.historySeconds / std::max(options.intervalSeconds, 0.4) > maxSamples)
        throw UsageError("--history " + history + " holds more than 100000 samples per channel at this interval; "
                         "give a longer --interval or a shorter --history");
    if (options.allowSet && options.tokenFile.empty() && !serve::isLoopback(options.listenHost))
        throw UsageError("listening on " + options.listenHost + ", --allow-set also needs --token-file");
    checkMqtt(options);
}
#endif

} // namespace

std::variant<Arguments, Finished> parseArguments(int argc, char** argv) {
    Arguments args;
    std::vector<std::string> rangeWords;
    // Interval and count are staged in locals and copied into args only after every check. The
    // interval is always copied; the count is copied only when -n was given, so args keeps its
    // default otherwise.
    double interval = args.intervalSeconds;
    unsigned count = 0;

    CLI::App app(description, "tessaro");
    app.formatter(std::make_shared<HelpFormatter>()); // before the commands, which take it over
    app.set_version_flag("--version", std::string("tessaro ") + TESSARO_VERSION);
    // Exactly one command must be named; naming none, or two, is CLI11's parse error and gives
    // exitUsage.
    app.require_subcommand(1);

    CLI::App* list = app.add_subcommand("list", "the modules found on the VCP ports: port, name, firmware, channels");
    list->add_flag("--all", args.all, "also every COM entry of the port table, its device and whether it qualifies");

    CLI::App* info = app.add_subcommand("info", "name, firmware, channel count and every channel's range");
    // info, read, watch and serve all write into args.ports; only the command that was parsed
    // fills it.
    info->add_option("PORT", args.ports, "ports, such as COM3")->required();
    addOutputFile(*info, args);

    CLI::App* read = app.add_subcommand("read", "channel values (all channels in one exchange without -c)");
    read->add_option("PORT", args.ports, "ports, such as COM3")->required();
    addChannels(*read, args, false);
    read->add_flag("--ranges", args.ranges, "add each channel's unit, minimum and maximum (one exchange per channel)");
    addOutputFile(*read, args);

    CLI::App* watch = app.add_subcommand("watch", "repeated reads with a timestamp and units per sample, until COUNT, DURATION or Ctrl-C");
    watch->add_option("PORT", args.ports, "ports, such as COM3")->required();
    addChannels(*watch, args, false);
    watch->add_option("-i,--interval", interval,
                      "seconds from one sample to the next, at least one exchange, at most 86400 (default 1)")
        ->check(within(0, maxIntervalSeconds, "the interval is a number of seconds from 0 to 86400 (one day)"))
        ->option_text("SECONDS");
    CLI::Option* countOption = watch->add_option("-n,--count", count, "samples per port (default: until Ctrl-C)")
                                   ->check(atLeast(1, "the count is a whole number, 1 or more"))
                                   ->option_text("COUNT");
    std::string duration;
    CLI::Option* durationOption = watch->add_option("--duration", duration,
                      "end the watch after this long, such as 90s, 10m, 1h (with -n: whichever comes first)")
        ->option_text("DURATION");
    std::string layout = "long";
    watch->add_option("--layout", layout,
                      "long: a row per port, channel and sample (default); wide (csv only): a row per sweep of "
                      "the ports, a column per port and channel with the unit in its header, which is fixed "
                      "once written: a channel that comes back in another unit gets empty cells, said on "
                      "standard error")
        ->check(CLI::IsMember({"long", "wide"}))
        ->option_text("LAYOUT");
    addOutputFile(*watch, args);

    // get-range and set-range work on one port.
    std::string port;
    CLI::App* getRange = app.add_subcommand("get-range", "a channel's range: code, minimum, maximum, unit");
    getRange->add_option("PORT", port, "port, such as COM3")->required();
    addChannels(*getRange, args, true);

    CLI::App* setRange = app.add_subcommand("set-range", "sets a channel's range by CODE or by MIN MAX UNIT, then reads it back");
    setRange->add_option("PORT", port, "port, such as COM3")->required();
    // One to three words pass CLI11; parseRange then refuses two.
    setRange->add_option("RANGE", rangeWords, "CODE (such as 0A), or MIN MAX UNIT (such as 4 20 mA)")
        ->required()
        ->expected(1, 3)
        ->option_text("CODE|MIN MAX UNIT");
    addChannels(*setRange, args, true);
    setRange->add_flag("--force", args.force, "send a CODE even when the range catalogue does not list it for the module");

    // Every command gets the common options and TakeLast, so tessaro list --format json works as
    // well as tessaro --format json list.
    for (CLI::App* command : {list, info, read, watch, getRange, setRange}) {
        addCommonOptions(*command, args);
        lastOneCounts(*command);
    }
    // The same options before the command's name, where they are listed in the program's help.
    const std::vector<CLI::Option*> ownOptions = app.get_options();
    addCommonOptions(app, args);
    lastOneCounts(app);
    std::vector<CLI::Option*> beforeCommand;
    for (CLI::Option* option : app.get_options())
        if (std::find(ownOptions.begin(), ownOptions.end(), option) == ownOptions.end()) {
            option->group("Options of the command, also given before its name");
            beforeCommand.push_back(option);
        }

#if TESSARO_SERVE
    // Staged as text and checked by checkServe only when serve runs.
    std::string listen = "127.0.0.1:9750";
    std::string history = "1h";
    CLI::App* serve = app.add_subcommand(
        "serve", "the station service: a live web page, Prometheus metrics and a JSON API over HTTP");
    serve->add_option("PORT", args.ports, "ports to watch, such as COM3 (default: every module found, looked for again "
                                          "every few seconds)");
    serve->add_option("--listen", listen, "address and port to listen on (default 127.0.0.1:9750; port 0: any free one)")
        ->option_text("ADDR:PORT");
    serve->add_option("--interval", args.serve.intervalSeconds,
                      "seconds from one sweep to the next, at least one exchange (default 0.4)")
        ->check(atLeast(0, "the interval is a number of seconds, 0 or more"))
        ->option_text("SECONDS");
    serve->add_option("--history", history, "how far back the history reaches, such as 90s, 10m, 1h (default 1h)")
        ->option_text("DURATION");
    serve->add_flag("--allow-set", args.serve.allowSet, "allow PUT of a channel's range (JSON body only)");
    serve->add_option("--token-file", args.serve.tokenFile,
                      "file with the bearer token every PUT must carry (needed with --allow-set on a "
                      "non-loopback address)")
        ->option_text("FILE");
    serve->add_option("--mqtt", args.serve.mqttUrl, "also publish to this MQTT broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]")
        ->option_text("URL");
    serve->add_option("--mqtt-ca", args.serve.mqttCaFile, "CA certificate that signed the broker's (mqtts:// only; "
                                                          "default: the system's)")
        ->option_text("FILE");
    serve->add_option("--mqtt-topic", args.serve.mqttTopic, "topic prefix (default tessaro/<hostname>)")
        ->option_text("PREFIX");
    serve->add_option("--mqtt-user", args.serve.mqttUser, "user name for the broker")->option_text("NAME");
    serve->add_option("--mqtt-password-file", args.serve.mqttPasswordFile, "file with the broker password on its first line")
        ->option_text("FILE");
    serve->add_option("--mqtt-qos", args.serve.mqttQos, "quality of service of the messages, 0 or 1 (default 0)")
        ->check(CLI::IsMember({0, 1}))
        ->option_text("0|1");
    serve->add_flag("--mqtt-discovery", args.serve.mqttDiscovery,
                    "publish Home Assistant discovery messages: every channel as a sensor");
    serve->add_option("--mqtt-queue", args.serve.mqttQueue,
                      "messages kept while the broker is away; the oldest are dropped (default 10000)")
        ->option_text("N");
    serve->add_option("--port-dir", args.portDir, "port directory (instead of $TESSARO_PORT_DIR)")->option_text("DIR");
    addQuiet(*serve, args);
#else
    // Unlisted, so that asking for it gets a sentence rather than a parser's complaint.
    CLI::App* serve = app.add_subcommand("serve", "")->group("")->allow_extras()->prefix_command();
#endif
    app.footer(footer); // after the commands, which would copy it into their own help

    try {
        app.parse(argc, argv);
        // require_subcommand(1) lets exactly one of these be parsed, so the loop sets args.command
        // once.
        const std::pair<CLI::App*, Command> commands[] = {
            {list, Command::List},   {info, Command::Info},         {read, Command::Read},
            {watch, Command::Watch}, {getRange, Command::GetRange}, {setRange, Command::SetRange},
#if TESSARO_SERVE
            {serve, Command::Serve},
#endif
        };
        for (const auto& [subcommand, command] : commands)
            if (subcommand->parsed())
                args.command = command;
#if !TESSARO_SERVE
        if (serve->parsed())
            throw UsageError("serve is not available in this build: the station service runs on Linux");
#endif
        // An option given before the command's name must be one the command takes.
        for (const CLI::App* subcommand : app.get_subcommands())
            for (const CLI::Option* option : beforeCommand)
                if (option->count() > 0 && !subcommand->get_option_no_throw(option->get_name()))
                    throw UsageError(subcommand->get_name() + " takes no " + option->get_name());
        // PORT is required by get-range and set-range, so a non-empty value means one of them ran
        // and its single port replaces the list.
        if (!port.empty())
            args.ports = {port};
        // The directory used for hints follows the same order as opening: --port-dir, then
        // TESSARO_PORT_DIR, else /dev, which notAPortName supplies.
        std::string portDir = args.portDir;
        if (const char* fromEnvironment = std::getenv("TESSARO_PORT_DIR"); portDir.empty() && fromEnvironment)
            portDir = fromEnvironment;
        // Runs for every command. list has no ports and passes; a data command with a bad or
        // repeated port ends here with exitUsage before any device is touched.
        checkPorts(args.ports, portDir);
        if (args.command == Command::SetRange)
            args.range = parseRange(rangeWords);
        args.intervalSeconds = interval;
#if TESSARO_SERVE
        if (args.command == Command::Serve)
            checkServe(args.serve, listen, history);
#endif
        if (countOption->count() > 0)
            args.count = count;
        if (durationOption->count() > 0) {
            double seconds = 0;
            // parseDuration gives seconds; anything above maxDurationSeconds is refused with the
            // same message as text it cannot read.
            if (!parseDuration(duration, seconds) || seconds > maxDurationSeconds)
                throw UsageError("not a duration for --duration: " + duration +
                                 " (such as 90s, 10m, 1h; at most 366d)");
            args.durationSeconds = seconds;
        }
        args.wide = layout == "wide";
        // The layout is checked only after the format is known, because --format may come before
        // or after --layout.
        if (args.wide && args.format != Format::Csv)
            throw UsageError("--layout wide is a spreadsheet's layout: it needs --format csv");
    } catch (const CLI::Success& e) { // help or version: the program writes the text, and says when it cannot
        std::ostringstream text;
        // app.exit writes the help or version text into the string stream and errors to standard
        // error, and returns CLI11's exit code for it.
        const int code = app.exit(e, text, std::cerr);
        return Finished{code, text.str()};
    } catch (const CLI::ParseError& e) {
        // Both error kinds print the same two lines and give exitUsage, so the exit code does not
        // tell CLI11's complaints apart from this file's checks.
        std::cerr << "tessaro: " << e.what() << "\nRun 'tessaro --help' for more information.\n";
        return Finished{exitUsage, {}};
    } catch (const UsageError& e) {
        std::cerr << "tessaro: " << e.what() << "\nRun 'tessaro --help' for more information.\n";
        return Finished{exitUsage, {}};
    }
    return args;
}

} // namespace tessaro::cli
