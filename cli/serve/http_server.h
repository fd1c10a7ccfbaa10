// The service's HTTP side: the routes (page, metrics, JSON API, events, range setting) and the
// server's limits. Readers see the station's state only; a range is set through the port's
// sweep thread.
#pragma once

#include "serve_options.h"
#include "station.h"

#include <functional>
#include <memory>
#include <string>

namespace tessaro::serve {

// Sets a channel's range on a port the station holds; throws as PortWatch::setRange does, and
// std::out_of_range for a port it does not hold.
using RangeSetter = std::function<client::Range(const std::string& port, int channel, const RangeRequest&)>;

class HttpServer {
public:
    // token: empty, or the bearer token every PUT must carry.
    HttpServer(Station& station, const ServeOptions& options, std::string token, RangeSetter setRange);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening address; the port bound (the system's choice for 0), or -1.
    int bind();
    // Lines appended to /metrics (before run()).
    void addMetrics(std::function<std::string()> more);
    // Serves until stop(); false when it could not.
    bool run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tessaro::serve
