/*
 * Serves the station's state over HTTP: embedded pages, Prometheus metrics, JSON and CSV history,
 * a server-sent event stream, and a PUT that changes a channel's range. Impl owns the httplib
 * server, gives it a thread-per-connection task queue, and registers routes that check their
 * query, then build the answer inside station.read from the ports it hands over. Routes refuse by
 * throwing BadRequest, which the exception handler turns into a JSON error with that status. The
 * expected order is construct, bind, then run; stop ends the station before the server.
 */
#include "http_server.h"

#include "assets.h"
#include "exposition.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tessaro::serve {

namespace {

// Every connection has a thread while it is open, so a crowd of idle connections cannot keep
// /metrics waiting behind them; beyond this many, new connections wait in the kernel's queue
// until one ends (an idle one ends after the read time-out).
constexpr size_t maxConnections = 1024;
// A live page holds its connection (and its thread) open: at most this many at once.
constexpr int maxEventStreams = 64;
// Bodies longer than this are refused by the library with 413, which the error handler then words.
constexpr size_t maxBody = 4096;
constexpr int listenBacklog = 1024;
// A stream with nothing new writes a comment this often, which also bounds how long it takes to
// notice the station stopping.
constexpr auto eventKeepAlive = std::chrono::seconds(5);
constexpr auto setTimeout = std::chrono::seconds(15);

// Threads made as connections need them, up to a limit, and kept for the next ones.
class ConnectionThreads : public httplib::TaskQueue {
public:
    // Blocks the accepting thread while maxConnections jobs are busy, so further connections wait
    // in the listen backlog; a waiting idle thread is reused before a new one is made.
    void enqueue(std::function<void()> job) override {
        std::unique_lock lock(mutex_);
        roomLeft_.wait(lock, [&] { return busy_ < maxConnections || shutdown_; });
        if (shutdown_)
            return; // the job's socket is closed with the server
        jobs_.push_back(std::move(job));
        ++busy_;
        // idle_ counts threads waiting for a job; decrementing it here reserves one, so two
        // enqueues never count on the same idle thread.
        if (idle_ > 0) {
            --idle_;
            jobAdded_.notify_one();
        } else {
            threads_.emplace_back([this] { work(); });
        }
    }

    // The flag is set under the lock, then both waits are woken: workers run any queued jobs and
    // return, and a blocked enqueue drops its job; shutdown returns only after every thread made
    // has been joined.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        jobAdded_.notify_all();
        roomLeft_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                if (shutdown_)
                    return;
                jobAdded_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
                continue;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The job runs without the lock, so other connections can be queued and taken
            // meanwhile.
            lock.unlock();
            job();
            // Whatever the job captured is released before the thread counts itself idle again.
            job = nullptr;
            lock.lock();
            // busy_ covers queued and running jobs; ending one frees a slot for an enqueue waiting
            // on roomLeft_.
            --busy_;
            ++idle_;
            roomLeft_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable jobAdded_;
    std::condition_variable roomLeft_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t busy_ = 0;
    size_t idle_ = 0;
    bool shutdown_ = false;
};

void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(errorJson(status, message), "application/json");
}

void sendJson(httplib::Response& res, const json& value) {
    // Compact output; invalid UTF-8 in strings is replaced instead of throwing, and a newline ends
    // the body.
    res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
}

// Thrown from routes and caught by the exception handler, which answers with this status and the
// message.
struct BadRequest : std::runtime_error {
    BadRequest(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Only the parameters a route knows, each at most once.
void checkParameters(const httplib::Request& req, const std::set<std::string>& known) {
    // req.params is a multimap, so a name given twice is visited twice and count reports 2 for it.
    for (const auto& [name, value] : req.params) {
        if (!known.count(name))
            throw BadRequest(400, "unknown parameter \"" + name + "\"");
        if (req.params.count(name) > 1)
            throw BadRequest(400, "parameter \"" + name + "\" is given more than once");
    }
}

std::optional<int> channelParameter(const httplib::Request& req) {
    if (!req.has_param("channel"))
        return std::nullopt;
    const std::string text = req.get_param_value("channel");
    // At most three digits, so stoi cannot overflow: "007" is 7, while "-1" and "1000" are
    // refused.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        throw BadRequest(400, "channel is a channel number, from 0: \"" + text + "\"");
    return std::stoi(text);
}

int64_t sinceParameter(const httplib::Request& req) {
    if (!req.has_param("since"))
        return 0;
    const auto since = parseTime(req.get_param_value("since"));
    if (!since)
        throw BadRequest(400, "since is a UTC time such as 2026-12-12T14:08:44.123Z, or seconds since 1970");
    return *since;
}

const PortState* findPort(const Ports& ports, const std::string& name) {
    for (const PortState* port : ports)
        if (port->port == name)
            return port;
    return nullptr;
}

// The media type of a Content-Type header, without parameters, in lower case.
std::string mediaType(const std::string& header) {
    // "Application/JSON ; charset=utf-8" becomes "application/json"; with no ';' the whole header
    // is kept.
    std::string type = header.substr(0, header.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

bool sameSecret(const std::string& a, const std::string& b) {
    // Time independent of where they differ.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return difference == 0;
}

// The host part of a Host header: "127.0.0.1", "localhost", "[::1]" without the port.
std::string hostName(const std::string& header) {
    // "[::1]:8080" gives "[::1]" and "localhost:8080" gives "localhost"; a header without a port
    // is kept whole.
    if (!header.empty() && header.front() == '[')
        return header.substr(0, header.find(']') + 1);
    return header.substr(0, header.find(':'));
}

} // namespace

struct HttpServer::Impl {
    Station& station;
    ServeOptions options;
    std::string token;
    RangeSetter setRange;
    std::function<std::string()> moreMetrics; // lines of the service's other parts
    httplib::Server server;
    // Set by the socket-options callback to the socket it is given, so bind can lengthen the
    // listen queue.
    int listenSocket = -1;
    // Open event streams, raised in events and lowered by each stream's release callback.
    std::atomic<int> streams{0};

    Impl(Station& s, const ServeOptions& o, std::string t, RangeSetter r)
        : station(s), options(o), token(std::move(t)), setRange(std::move(r)) {
        configure();
        routes();
    }

    void configure() {
        server.new_task_queue = [] { return new ConnectionThreads; };
        // A one-second read time-out and keep-alive end idle connections quickly, freeing their
        // threads for others.
        server.set_read_timeout(1, 0);
        server.set_write_timeout(5, 0);
        server.set_keep_alive_timeout(1);
        server.set_keep_alive_max_count(100);
        server.set_payload_max_length(maxBody);
        // SO_REUSEADDR lets a restarted service bind its port while old connections linger in
        // TIME_WAIT.
        server.set_socket_options([this](int socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listenSocket = socket;
        });
        server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                    {"Cache-Control", "no-store"},
                                    {"Referrer-Policy", "no-referrer"}});
        // The library answers its own refusals (400, 404, 413, 414) with an empty body.
        server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // A body already present came from sendError in a route, so it is left as it is.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const char* message = res.status == 404   ? "no such page"
                                   : res.status == 413 ? "the request body is too large"
                                   : res.status == 414 ? "the request's address is too long"
                                   : res.status == 431 ? "the request's headers are too large"
                                   : res.status == 405 ? "method not allowed"
                                                       : "bad request";
            sendError(res, res.status, message);
            return httplib::Server::HandlerResponse::Handled;
        }));
        // Any exception from a route ends here: a BadRequest keeps its status, any other becomes
        // 500 with its message.
        server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            try {
                if (error)
                    std::rethrow_exception(error);
                sendError(res, 500, "internal error");
            } catch (const BadRequest& bad) {
                sendError(res, bad.status, bad.what());
            } catch (const std::exception& other) {
                sendError(res, 500, other.what());
            }
        });
    }

    // Every route reads ports through this, so the station hands the callback its ports and
    // returns what the callback returns.
    template <typename Reader> auto read(Reader&& reader) { return station.read(std::forward<Reader>(reader)); }

    void routes() {
        using httplib::Request;
        using httplib::Response;
        for (const Asset& asset : embeddedAssets()) {
            server.Get(asset.path, [&asset](const Request& req, Response& res) {
                checkParameters(req, {});
                res.set_content(reinterpret_cast<const char*>(asset.data), asset.size, asset.type);
                // rfind at 0 is a prefix test, so "text/html; charset=utf-8" also gets the
                // Content-Security-Policy.
                if (std::string(asset.type).rfind("text/html", 0) == 0)
                    res.set_header("Content-Security-Policy",
                                   "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
            });
        }
        // An empty 204 answers the browser's icon request without reaching the 404 handler.
        server.Get("/favicon.ico", [](const Request&, Response& res) { res.status = 204; });
        server.Get("/metrics", [this](const Request& req, Response& res) {
            checkParameters(req, {});
            // The time is taken once, before reading, so every series in the exposition shares one
            // now.
            const int64_t now = nowMs();
            std::string text = read([&](const Ports& ports) { return metricsText(ports, now); });
            // moreMetrics runs after the station read; its lines follow the station's.
            if (moreMetrics)
                text += moreMetrics();
            res.set_content(text, "text/plain; version=0.0.4; charset=utf-8");
        });
        server.Get("/api/v1/modules", [this](const Request& req, Response& res) {
            checkParameters(req, {});
            sendJson(res, read([](const Ports& ports) { return modulesJson(ports); }));
        });
        server.Get("/api/v1/values", [this](const Request& req, Response& res) {
            checkParameters(req, {});
            sendJson(res, read([](const Ports& ports) { return valuesJson(ports); }));
        });
        server.Get("/api/v1/history", [this](const Request& req, Response& res) {
            checkParameters(req, {"port", "channel", "since"});
            // JSON history is per port; only the CSV answers for every port at once.
            if (!req.has_param("port"))
                throw BadRequest(400, "give the port: /api/v1/history?port=COM1");
            const std::string port = req.get_param_value("port");
            const auto channel = channelParameter(req);
            const int64_t since = sinceParameter(req);
            sendJson(res, read([&](const Ports& ports) {
                         const PortState* state = findPort(ports, port);
                         if (!state)
                             throw BadRequest(404, "no module on port \"" + port + "\"");
                         // Checked inside the read, against the same port list the history is then
                         // built from.
                         if (channel && static_cast<size_t>(*channel) >= state->channels.size())
                             throw BadRequest(404, "no channel " + std::to_string(*channel) + " on " + port);
                         return historyJson(*state, channel, since);
                     }));
        });
        server.Get("/api/v1/history.csv", [this](const Request& req, Response& res) {
            checkParameters(req, {"port", "channel", "since"});
            // An empty port leaves state null, which historyCsv takes as every port.
            const std::string port = req.has_param("port") ? req.get_param_value("port") : "";
            const auto channel = channelParameter(req);
            const int64_t since = sinceParameter(req);
            res.set_content(read([&](const Ports& ports) {
                                const PortState* state = nullptr;
                                if (!port.empty() && !(state = findPort(ports, port)))
                                    throw BadRequest(404, "no module on port \"" + port + "\"");
                                return historyCsv(ports, state, channel, since);
                            }),
                            "text/csv; charset=utf-8");
            res.set_header("Content-Disposition", "attachment; filename=\"tessaro-history.csv\"");
        });
        server.Get("/api/v1/events", [this](const Request& req, Response& res) { events(req, res); });
        server.Put(R"(/api/v1/modules/([^/]+)/channels/([^/]+)/range)",
                   [this](const Request& req, Response& res) { putRange(req, res); });
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        checkParameters(req, {});
        // Incrementing first and undoing on refusal keeps concurrent requests from both slipping
        // past the limit.
        if (++streams > maxEventStreams) {
            --streams;
            throw BadRequest(503, "too many event streams open; try again later");
        }
        // Shared by the provider's calls; the stream starts after the station's latest event, so a
        // new page receives only events from then on.
        auto last = std::make_shared<uint64_t>(station.lastEvent());
        auto started = std::make_shared<bool>(false);
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, last, started](size_t, httplib::DataSink& sink) {
                // The first call sends only the reconnect delay and a comment, so the page sees
                // the stream open at once.
                if (!*started) {
                    *started = true;
                    const std::string hello = "retry: 2000\n: tessaro events\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                // Waits up to eventKeepAlive for events after *last; an empty result becomes a
                // keep-alive comment below.
                const std::vector<Event> found = station.eventsAfter(*last, eventKeepAlive);
                // On stop the stream is finished instead of written, so the connection's thread is
                // freed.
                if (station.stopping()) {
                    sink.done();
                    return true;
                }
                std::string text;
                for (const Event& event : found) {
                    text += "id: " + std::to_string(event.sequence) + "\nevent: " + event.name + "\ndata: " + event.data +
                            "\n\n";
                    *last = event.sequence;
                }
                if (text.empty())
                    text = ": keep-alive\n\n";
                return sink.write(text.data(), text.size());
            },
            [this](bool) { --streams; });
    }

    void putRange(const httplib::Request& req, httplib::Response& res) {
        // Refusals come in this order, so a request without the option or the token is refused
        // before its Host, media type or body are looked at.
        if (!options.allowSet)
            throw BadRequest(403, "setting ranges is off; start the service with --allow-set");
        if (!token.empty()) {
            const std::string authorization = req.get_header_value("Authorization");
            // The "Bearer " prefix must start the header; the rest is compared with the token by
            // sameSecret.
            if (authorization.rfind("Bearer ", 0) != 0 || !sameSecret(authorization.substr(7), token)) {
                res.set_header("WWW-Authenticate", "Bearer");
                throw BadRequest(401, "a valid bearer token is needed to set ranges");
            }
        }
        // A page of another site that found its way to a loopback address by a name of its
        // own (DNS rebinding) carries that name in Host.
        if (isLoopback(options.listenHost)) {
            const std::string host = hostName(req.get_header_value("Host"));
            // "[::1]" loses its brackets to "::1" before the loopback test.
            const std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
            if (!isLoopback(bare))
                throw BadRequest(403, "this service only takes settings addressed to a loopback name");
        }
        // A form of another site can only send form or plain-text bodies; JSON needs a request
        // the browser asks this service about first, and it gets no consent.
        if (mediaType(req.get_header_value("Content-Type")) != "application/json")
            throw BadRequest(415, "the body must be JSON (Content-Type: application/json)");
        checkParameters(req, {});
        RangeRequest request;
        std::string error;
        if (!parseRangeBody(req.body, request, error))
            throw BadRequest(400, error);
        const std::string port = req.matches[1];
        const std::string channelText = req.matches[2];
        // The same rule as the channel query parameter: one to three digits.
        if (channelText.empty() || channelText.size() > 3 || channelText.find_first_not_of("0123456789") != std::string::npos)
            throw BadRequest(400, "the channel is a number, from 0: \"" + channelText + "\"");
        // Checked first, so an unknown port gets 404 before setRange runs.
        if (!station.hasPort(port))
            throw BadRequest(404, "no module on port \"" + port + "\"");
        try {
            // The answer is the range the setter returns, with the port added.
            json object = rangeJson(setRange(port, std::stoi(channelText), request));
            object["port"] = port;
            sendJson(res, object);
        } catch (const client::ModuleError& failure) {
            const EApiStatus_t status = failure.status();
            // Module status decides the HTTP status: an invalid parameter is 400, an unsupported
            // one 422, any other module failure 502.
            throw BadRequest(status == EAPI_STATUS_INVALID_PARAMETER ? 400
                             : status == EAPI_STATUS_UNSUPPORTED     ? 422
                                                                     : 502,
                             failure.what());
        } catch (const std::out_of_range&) {
            // An std::out_of_range from the setter is answered as an unknown port.
            throw BadRequest(404, "no module on port \"" + port + "\"");
        } catch (const std::exception& failure) {
            throw BadRequest(503, failure.what());
        }
    }
};

HttpServer::HttpServer(Station& station, const ServeOptions& options, std::string token, RangeSetter setRange)
    : impl_(std::make_unique<Impl>(station, options, std::move(token), std::move(setRange))) {}

HttpServer::~HttpServer() = default;

// Port 0 asks the library for any free port and returns the one bound; a failed bind on a given
// port returns -1.
int HttpServer::bind() {
    const ServeOptions& o = impl_->options;
    int port = o.listenPort;
    if (port == 0)
        port = impl_->server.bind_to_any_port(o.listenHost);
    else if (!impl_->server.bind_to_port(o.listenHost, port))
        port = -1;
    // The library listens with a backlog of 5; a crowd of clients needs a longer queue.
    if (port > 0 && impl_->listenSocket >= 0)
        ::listen(impl_->listenSocket, listenBacklog);
    return port;
}

void HttpServer::addMetrics(std::function<std::string()> more) { impl_->moreMetrics = std::move(more); }

// Blocks, serving connections, until stop; call it after bind.
bool HttpServer::run() { return impl_->server.listen_after_bind(); }

void HttpServer::stop() {
    // The station stops first, so open event streams see stopping() and finish rather than keep
    // their connections open.
    impl_->station.stop();
    impl_->server.stop();
}

} // namespace tessaro::serve
