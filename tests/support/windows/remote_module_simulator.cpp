// sim::ModuleSimulator for Windows test programs: the module runs in tessaro-sim-control on
// the Linux side, which also maps its COM name into the wine prefix; this side lists the port
// in SERIALCOMM the way the module's driver would. The library tests use the same class on
// both platforms.
#include "module_simulator.h"

#include "control_protocol.h"
#include "control_session.h"
#include "serial_comm.h"

#include <cstdio>
#include <stdexcept>

namespace tessaro::sim {

namespace {
using test::ControlSession;
std::string encode(const std::string& text) { return control::encode(text); }
std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
} // namespace

struct ModuleSimulator::State {
    ControlSession* session = nullptr;
    std::string id;
    std::string portPath;
    std::string slavePath;
    std::string deviceName; // the SERIALCOMM value naming this port

    std::vector<std::string> ask(std::vector<std::string> words) const {
        words.insert(words.begin() + 1, id);
        return session->request(words);
    }
};

ModuleSimulator::ModuleSimulator(ModuleConfig config, std::string, std::string comName, std::string aliasName)
    : state_(std::make_unique<State>()) {
    state_->session = &ControlSession::current();
    const auto answer = state_->session->request(
        {"module", encode(comName), encode(aliasName), encode(config.name), encode(config.firmware),
         control::encodeList(config.rangeCodes), control::encodeList(config.values),
         std::to_string(config.replyDelay.count())});
    state_->id = answer.at(0);
    state_->portPath = answer.at(1);
    state_->slavePath = answer.at(2);
    // Linux names the driver's device by the first hop of the COM link; so do we.
    state_->deviceName = aliasName.empty() ? state_->slavePath : aliasName;
    test::setSerialCommValue(state_->deviceName, comName);
}

ModuleSimulator::~ModuleSimulator() {
    test::deleteSerialCommValue(state_->deviceName);
    try {
        state_->ask({"drop"});
    } catch (const std::exception&) {
        // The server is gone: it has dropped the session's modules itself.
    }
}

void ModuleSimulator::setFault(Fault fault, int commands) {
    state_->ask({"fault", std::to_string(static_cast<int>(fault)), std::to_string(commands)});
}

void ModuleSimulator::setNextReply(std::string raw) { state_->ask({"next", encode(raw)}); }

std::vector<std::string> ModuleSimulator::received() const {
    std::vector<std::string> commands;
    if (!control::decodeList(state_->ask({"received"}).at(0), commands))
        throw std::runtime_error("bad list of commands from the control server");
    return commands;
}

void ModuleSimulator::clearReceived() { state_->ask({"clear"}); }

bool ModuleSimulator::waitForCommands(size_t n, std::chrono::milliseconds timeout) const {
    return state_->ask({"wait", std::to_string(n), std::to_string(timeout.count())}).at(0) == "1";
}

std::string ModuleSimulator::rangeCode(int channel) const {
    std::string code;
    control::decode(state_->ask({"code", std::to_string(channel)}).at(0), code);
    return code;
}

void ModuleSimulator::setRangeCode(int channel, std::string code) {
    state_->ask({"setcode", std::to_string(channel), encode(code)});
}

void ModuleSimulator::setValue(int channel, std::string value) {
    state_->ask({"setvalue", std::to_string(channel), encode(value)});
}

void ModuleSimulator::setMotion(int channel, Motion motion) {
    state_->ask({"motion", std::to_string(channel), std::to_string(static_cast<int>(motion.kind)),
                 decimal(motion.offset), decimal(motion.amplitude), decimal(motion.period), std::to_string(motion.seed)});
}

size_t ModuleSimulator::commandCount() const { return std::stoull(state_->ask({"count"}).at(0)); }

void ModuleSimulator::unplug() { state_->ask({"unplug"}); }

void ModuleSimulator::replug() {
    const std::string previous = state_->slavePath;
    state_->slavePath = state_->ask({"replug"}).at(0);
    if (state_->deviceName == previous && previous != state_->slavePath) {
        // Without an alias the driver's device is the terminal itself, which is a new one now.
        const std::string comName = state_->portPath.substr(state_->portPath.find_last_of('/') + 1);
        test::deleteSerialCommValue(previous);
        state_->deviceName = state_->slavePath;
        test::setSerialCommValue(state_->deviceName, comName);
    }
}

bool ModuleSimulator::plugged() const { return state_->ask({"plugged"}).at(0) == "1"; }

std::string ModuleSimulator::slavePath() const { return state_->slavePath; }
std::string ModuleSimulator::portPath() const { return state_->portPath; }

} // namespace tessaro::sim
