/*
 * Runs one background thread that owns the libmosquitto client. It connects asynchronously, drives
 * the socket itself with poll on that socket and an eventfd, and backs off between attempts. The
 * sweep threads call moduleUp, moduleDown and sweep, which only change shared state under mutex_
 * (the retained map, the changed list and the bounded value queue) and then write the eventfd to
 * wake the thread. On each accepted connection every retained topic is queued again with the
 * service's status first, and publishPending sends retained changes before values. start must
 * succeed before anything is published, and the destructor stops the thread, which says offline if
 * the broker had accepted it.
 */
#include "mqtt_publisher.h"

#include "exposition.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tessaro::serve {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Seconds between the keep-alive pings asked of the broker; mosquitto_loop_misc in the thread's
// loop sends them.
constexpr int keepAliveSeconds = 30;
// Back-off between connection attempts doubles from firstPause up to longestPause (1, 2, 4, 8, 16,
// 30, 30 s) and returns to firstPause once a broker accepts.
constexpr auto firstPause = 1s;
constexpr auto longestPause = 30s;
// A broker that takes the connection but never answers it is given up on after this.
constexpr auto answerTimeout = 10s;

// libmosquitto wants one call to its global set-up before any client and keeps it for the
// process's life.
void initialiseLibrary() {
    // A function-local static runs the initialisation only on the first call, even when several
    // threads call at once; its result is not checked.
    static const int once = mosquitto_lib_init();
    (void)once;
}

// A system error reads errno when this is called, so it must be called before anything else can
// change errno.
std::string errorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    if (rc == MOSQ_ERR_CONN_LOST)
        return "connection lost";
    return mosquitto_strerror(rc);
}

} // namespace

std::string hostName() {
    // The buffer is zeroed and gethostname is given one byte less, so a truncated name still ends
    // in a zero byte; an unreadable or empty name gives localhost.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

std::string defaultTopicPrefix() { return "tessaro/" + topicLevel(hostName()); }

MqttPublisher::MqttPublisher(const ServeOptions& options, std::string prefix, std::string station,
                             std::string password, Log log)
    : options_(options), prefix_(std::move(prefix)), station_(std::move(station)), password_(std::move(password)),
      log_(std::move(log)) {}

// stopping_ is set under the lock and the thread is woken, so it leaves its poll or back-off pause
// at once instead of after up to a second or 30 s. The client and the eventfd are released only
// after the join, because the thread uses both.
MqttPublisher::~MqttPublisher() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }
    if (client_)
        mosquitto_destroy(client_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

bool MqttPublisher::start(std::string& error) {
    initialiseLibrary();
    // Clean session, with this object as user data so the connect callback can reach the
    // publisher.
    client_ = mosquitto_new(nullptr, true, this);
    // Non-blocking, so wake never waits; each read drains the count to zero.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!client_ || wakeFd_ < 0) {
        error = "cannot set up the MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const std::string statusTopic = prefix_ + "/status";
    // Last will: if the link ends without a disconnect, the broker itself stores the 7-byte
    // offline on the status topic, retained, at QoS 1.
    int rc = mosquitto_will_set(client_, statusTopic.c_str(), 7, "offline", 1, true);
    // Without a password file the user name is sent with no password.
    if (rc == MOSQ_ERR_SUCCESS && !options_.mqttUser.empty())
        rc = mosquitto_username_pw_set(client_, options_.mqttUser.c_str(),
                                       options_.mqttPasswordFile.empty() ? nullptr : password_.c_str());
    if (rc == MOSQ_ERR_SUCCESS && options_.mqttTls) {
        // Without a CA file the system's certificates vouch for the broker.
        rc = mosquitto_tls_set(client_, options_.mqttCaFile.empty() ? nullptr : options_.mqttCaFile.c_str(),
                               options_.mqttCaFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA certificate " + options_.mqttCaFile + ": " + errorText(rc);
            return false;
        }
    }
    // Catches a failure of the will or the user name; a TLS failure has already returned with its
    // own text.
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT client: " + errorText(rc);
        return false;
    }
    // The lambda captures nothing, so it converts to the C callback. It runs on the connection
    // thread inside mosquitto_loop_read when the CONNACK arrives, and code 0 means accepted.
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int code) {
        auto* publisher = static_cast<MqttPublisher*>(self);
        publisher->accepted_ = code == 0;
        publisher->refusal_ = code;
    });
    {
        // The topic is only stored, not queued in changed_: run queues every retained topic on
        // each accepted connection, so online goes out first there.
        std::lock_guard lock(mutex_);
        // The service's own status goes first on every connection.
        retained_[statusTopic] = "online";
    }
    // The thread starts last, once the client, the eventfd and the callback are ready.
    thread_ = std::thread([this] { run(); });
    return true;
}

// Each change goes into changed_, and the thread later sends the map's value as it stands at send
// time.
void MqttPublisher::moduleUp(const PortState& port) {
    const std::string level = topicLevel(port.port);
    {
        std::lock_guard lock(mutex_);
        const std::string status = prefix_ + "/" + level + "/status";
        retained_[status] = "online";
        changed_.push_back(status);
        if (options_.mqttDiscovery) {
            std::vector<std::string>& topics = discoveryTopics_[port.port];
            const auto configs = discoveryConfigs(port, prefix_, station_);
            // Channels another module on this port had and this one has not disappear.
            for (const std::string& topic : topics) {
                // Example: the port had topics A, B and C, and the new module gives A and B. C is
                // set to empty, which publishPending sends once as a retained clear and then
                // forgets.
                if (std::none_of(configs.begin(), configs.end(), [&](const auto& c) { return c.first == topic; })) {
                    retained_[topic] = "";
                    changed_.push_back(topic);
                }
            }
            topics.clear();
            for (const auto& [topic, config] : configs) {
                retained_[topic] = config;
                changed_.push_back(topic);
                topics.push_back(topic);
            }
        }
    }
    wake();
}

// After this the port has no discovery list, so a later moduleUp clears nothing old.
void MqttPublisher::moduleDown(const std::string& port) {
    {
        std::lock_guard lock(mutex_);
        const std::string status = prefix_ + "/" + topicLevel(port) + "/status";
        retained_[status] = "offline";
        changed_.push_back(status);
        const auto found = discoveryTopics_.find(port);
        if (found != discoveryTopics_.end()) {
            for (const std::string& topic : found->second) {
                retained_[topic] = "";
                changed_.push_back(topic);
            }
            discoveryTopics_.erase(found);
        }
    }
    wake();
}

void MqttPublisher::sweep(const PortState& port) {
    // The JSON is built outside the lock; only the queueing happens under it.
    Message message{prefix_ + "/" + topicLevel(port.port) + "/values", mqttValuesJson(port), false};
    {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(message));
        // The queue is bounded and drops the oldest first. With mqttQueue at 100, the 101st
        // message drops the oldest and dropped_ becomes 1. With mqttQueue at 0, every message is
        // dropped at once.
        while (values_.size() > options_.mqttQueue) {
            values_.pop_front();
            ++dropped_;
        }
    }
    wake();
}

std::string MqttPublisher::metricsText() const {
    size_t queued = 0;
    {
        // Only the queue length needs the lock; the counters are atomics read without it, so the
        // lines may reflect slightly different moments.
        std::lock_guard lock(mutex_);
        queued = values_.size();
    }
    std::string text;
    const auto add = [&](const char* name, const char* type, const char* help, uint64_t value) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
                std::to_string(value) + "\n";
    };
    add("tessaro_mqtt_connected", "gauge", "Whether the MQTT broker has accepted the service (1) or is away (0).",
        connected_ ? 1 : 0);
    add("tessaro_mqtt_connections_total", "counter", "Connections the MQTT broker accepted.", connects_);
    add("tessaro_mqtt_published_total", "counter", "Messages handed to the MQTT broker.", published_);
    add("tessaro_mqtt_queued", "gauge", "Value messages waiting for the MQTT broker.", queued);
    add("tessaro_mqtt_dropped_total", "counter",
        "Value messages dropped, oldest first, while the MQTT broker was away and the queue was full.", dropped_);
    return text;
}

void MqttPublisher::wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0)
        (void)!write(wakeFd_, &one, sizeof one);
}

// Returns early when stopping_ is set. A wake-up that is not a stop is drained and the wait goes
// on for the time left, so module events do not cut the back-off short.
void MqttPublisher::waitFor(std::chrono::milliseconds delay) {
    const auto until = Clock::now() + delay;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd wakeUp{wakeFd_, POLLIN, 0};
        if (poll(&wakeUp, 1, static_cast<int>(left)) > 0) {
            uint64_t count = 0;
            (void)!read(wakeFd_, &count, sizeof count);
        }
    }
}

// A repeated line is not logged, so a broker that stays away gives one line rather than one per
// attempt.
void MqttPublisher::noteState(const std::string& line) {
    if (line == lastState_)
        return;
    lastState_ = line;
    log_("mqtt: " + line);
}

bool MqttPublisher::connectOnce() {
    // The previous answer is cleared first; mosquitto_connect_async only starts the connection,
    // and accepted_ is set later by the callback. On failure the reason is logged through
    // closeLink and linked_ stays false.
    accepted_ = false;
    refusal_ = 0;
    const int rc = mosquitto_connect_async(client_, options_.mqttHost.c_str(), options_.mqttPort, keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        closeLink(errorText(rc));
        return false;
    }
    linked_ = true;
    return true;
}

// All three link flags are reset. The log says refused when a CONNACK code was recorded, lost when
// the broker had accepted, and cannot reach otherwise.
void MqttPublisher::closeLink(const std::string& reason) {
    const bool was = connected_;
    linked_ = false;
    accepted_ = false;
    connected_ = false;
    mosquitto_disconnect(client_);
    std::string line;
    if (refusal_ != 0) {
        line = "the broker at " + options_.mqttUrl + " refused the service: " + mosquitto_connack_string(refusal_);
        // These two refusal codes get a hint about the credential options.
        if (refusal_ == 4 || refusal_ == 5)
            line += " (check --mqtt-user and --mqtt-password-file)";
    } else {
        line = std::string(was ? "lost the broker at " : "cannot reach the broker at ") + options_.mqttUrl + ": " + reason;
    }
    noteState(line + "; trying again, keeping up to " + std::to_string(options_.mqttQueue) + " messages meanwhile");
}

bool MqttPublisher::send(const Message& message) {
    // Retained messages always go at QoS 1; values use the configured QoS and are never retained.
    const int qos = message.retain ? 1 : options_.mqttQos;
    const int rc = mosquitto_publish(client_, nullptr, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                     message.payload.data(), qos, message.retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    // Counts messages handed to libmosquitto, not messages the broker acknowledged.
    ++published_;
    return true;
}

// Takes one message at a time under the lock and sends it outside the lock. Retained changes go
// before any value, until both are empty or a send fails.
void MqttPublisher::publishPending() {
    for (;;) {
        Message message;
        bool retained = false;
        {
            std::lock_guard lock(mutex_);
            if (!changed_.empty()) {
                message.topic = changed_.front();
                changed_.erase(changed_.begin());
                const auto found = retained_.find(message.topic);
                // A topic no longer in the map, such as a clear already sent, is skipped.
                if (found == retained_.end())
                    continue;
                message.payload = found->second;
                message.retain = true;
                retained = true;
                // A cleared topic is sent once; it need not be cleared again on the next connection.
                if (found->second.empty())
                    retained_.erase(found);
            } else if (!values_.empty()) {
                message = std::move(values_.front());
                values_.pop_front();
            } else {
                return;
            }
        }
        // The message goes back at the front so the order is kept. A clear is put back into the
        // map because it was erased above.
        if (!send(message)) {
            // The connection went between the broker's last word and now: keep it for the next one.
            std::lock_guard lock(mutex_);
            if (retained) {
                if (message.payload.empty())
                    retained_.emplace(message.topic, "");
                changed_.insert(changed_.begin(), message.topic);
            } else {
                values_.push_front(std::move(message));
            }
            return;
        }
    }
}

void MqttPublisher::sayOffline() {
    std::vector<std::string> topics;
    {
        std::lock_guard lock(mutex_);
        // Every retained topic that says online, the service's and each module's, is switched to
        // offline in the map and then published.
        for (auto& [topic, payload] : retained_) {
            if (payload == "online") {
                payload = "offline";
                topics.push_back(topic);
            }
        }
    }
    for (const std::string& topic : topics)
        send({topic, "offline", true});
    mosquitto_disconnect(client_);
    // Let the last messages and the disconnect leave.
    for (int i = 0; i < 20 && mosquitto_want_write(client_); ++i) {
        pollfd out{mosquitto_socket(client_), POLLOUT, 0};
        if (out.fd < 0 || poll(&out, 1, 100) <= 0 || mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
}

void MqttPublisher::run() {
    std::chrono::milliseconds pause = firstPause;
    // Marks when the current attempt began, which answerTimeout is measured from.
    Clock::time_point linkedAt{};
    // Closes a link that was open, sleeps for pause, then doubles pause for next time.
    const auto retry = [&](const std::string& reason) {
        if (linked_)
            closeLink(reason);
        waitFor(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, longestPause);
    };
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
        }
        if (!linked_) {
            if (!connectOnce()) {
                retry("");
                continue;
            }
            linkedAt = Clock::now();
        }
        const int socket = mosquitto_socket(client_);
        if (socket < 0) {
            retry("connection lost");
            continue;
        }
        // POLLOUT is asked for only while libmosquitto has bytes to write. The one-second timeout
        // lets loop_misc keep the connection alive even when nothing happens.
        pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0},
                         {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) {
            retry(std::strerror(errno));
            continue;
        }
        // The wake-up is drained so the next poll blocks again; its only effect is to reach
        // publishPending sooner.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(wakeFd_, &count, sizeof count);
        }
        int rc = MOSQ_ERR_SUCCESS;
        // Reading comes first: a CONNACK read here runs the callback that sets accepted_.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            rc = mosquitto_loop_read(client_, 1);
        if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT) && mosquitto_want_write(client_))
            rc = mosquitto_loop_write(client_, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_misc(client_);
        if (rc != MOSQ_ERR_SUCCESS) {
            retry(errorText(rc));
            continue;
        }
        // Nothing is published before acceptance; after 10 s without an answer the link is dropped
        // and tried again.
        if (!accepted_) {
            if (Clock::now() - linkedAt > answerTimeout)
                retry("no answer");
            continue;
        }
        // On the first pass after acceptance the connection is counted and the back-off is reset.
        // Every retained topic is queued again in map order, then stable_partition moves the
        // service's status to the front while keeping the order of the rest.
        if (!connected_) {
            connected_ = true;
            ++connects_;
            pause = firstPause;
            noteState("connected to " + options_.mqttUrl + ", publishing under " + prefix_ + "/");
            // A broker that restarted without persistence forgot the retained statuses.
            std::lock_guard lock(mutex_);
            changed_.clear();
            for (const auto& [topic, payload] : retained_)
                changed_.push_back(topic);
            // The service's status before its modules'.
            const std::string own = prefix_ + "/status";
            std::stable_partition(changed_.begin(), changed_.end(), [&](const std::string& t) { return t == own; });
        }
        publishPending();
        // Pushes out what publishPending queued; a lost connection (MOSQ_ERR_NO_CONN) is left for
        // the next pass to report.
        if (mosquitto_want_write(client_)) {
            rc = mosquitto_loop_write(client_, 1);
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
                retry(errorText(rc));
        }
    }
    // Offline statuses are sent only over a connection the broker had accepted.
    if (connected_)
        sayOffline();
}

} // namespace tessaro::serve
