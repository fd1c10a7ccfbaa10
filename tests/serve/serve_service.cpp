#include "serve_service.h"

#include <csignal>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tessaro::test {

using namespace std::chrono_literals;

// Values are listed in channel order and pair with rangeCodes by index.
sim::ModuleConfig twoChannels() {
    sim::ModuleConfig config;
    config.rangeCodes = {"0A", "0B"};
    config.values = {"+03.125", "+12.500"};
    return config;
}

// The check always runs at least once, then every 50 ms. A failed check is followed by a deadline
// test, so the time spent can exceed the timeout by up to one check and one sleep.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (check())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

// A line matches when it starts with the name followed by '{', or by a space when labels is empty,
// so a longer name that shares the prefix never matches. labels is found anywhere in the line, the
// first matching line wins, and the value is the text after the line's last space.
std::optional<double> metric(const std::string& text, const std::string& name, const std::string& labels) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const bool named = line.rfind(name + "{", 0) == 0 || (labels.empty() && line.rfind(name + " ", 0) == 0);
        if (named && line.find(labels) != std::string::npos)
            return std::stod(line.substr(line.rfind(' ') + 1));
    }
    return std::nullopt;
}

Service::Service(const std::string& portDir, std::vector<std::string> extra) {
    // Port 0 has the system choose a free port, which the regex below then reads from the printed
    // address.
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--port-dir", portDir};
    args.insert(args.end(), extra.begin(), extra.end());
    run_ = std::make_unique<RunningTessaro>(args);
    // If no first line appears within 20 s, finish() gathers the child's error output for the
    // exception.
    if (!run_->waitForLines(1, 20s))
        throw std::runtime_error("tessaro serve did not start: " + run_->finish().err);
    std::smatch match;
    const std::string out = run_->out();
    if (!std::regex_search(out, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
        throw std::runtime_error("no address in: " + out);
    port = std::stoi(match[1]);
}

std::unique_ptr<httplib::Client> Service::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    // Ten seconds for reading, so a request to a service that hangs fails instead of blocking the
    // test.
    c->set_read_timeout(10, 0);
    return c;
}

std::string Service::get(const std::string& path) const {
    auto result = client()->Get(path.c_str());
    // A transport failure and any non-200 status both give "", so getJson on such a path throws
    // while parsing.
    return result && result->status == 200 ? result->body : "";
}

TessaroResult Service::stop() {
    // SIGTERM, then finish waits for the child and returns its exit code and output.
    run_->signal(SIGTERM);
    return run_->finish();
}

sim::ModuleSimulator& PluggedModules::plug(int number, sim::ModuleConfig config) {
    const std::string n = std::to_string(number);
    auto& slot = modules_[number];
    // The old simulator is destroyed before the new one is created under the same COM and alias
    // names.
    slot.reset();
    slot = std::make_unique<sim::ModuleSimulator>(std::move(config), dir_.portDir(), "COM" + n, "ttyVCP" + n);
    return *slot;
}

} // namespace tessaro::test
