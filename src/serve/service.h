#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <mutex>
#include <set>

#include "calyra/checker.h"
#include "calyra/signatures.h"
#include "serve/http_message.h"
#include "serve/metrics.h"

namespace calyra::serve {

// The most findings one answer lists; its counts are of all of them.
inline constexpr std::size_t MAX_FINDINGS_PER_ANSWER = 1000;

struct ServiceSettings {
    // The largest request body answered; larger ones get 413.
    std::size_t max_body_bytes = 50'000'000;
    // Trust anchors for signature checks (a PEM file or a folder of them).
    std::optional<std::filesystem::path> trust;
    // Whether a request may make the service fetch a release's schemas from
    // the network; otherwise only cached and bundled releases are served.
    bool allow_network = false;
    // How long the work of a request may take once it has fully arrived,
    // waiting for a worker included; past it the request is answered 503.
    std::chrono::milliseconds request_budget{30'000};
    // How many requests are checked at once, each with compiled schemas of
    // its own: the server's worker threads.
    std::size_t workers = 4;
};

// The HTTP service's routes as a function from request to response, with no
// socket in sight, so that tests and fuzz targets call it directly. The
// server (serve/server.h) carries requests to it. Safe to call from many
// threads at once; every request is answered on its own, nothing a request
// sends is kept or written to disk.
class Service {
public:
    // Throws ValueError when the trust anchors cannot be loaded.
    explicit Service(ServiceSettings settings);

    Response handle(const Request& request);

    // The route a request goes to, one of a fixed set ("validate",
    // "not_found", ...), for metrics and logs.
    static std::string route_name(const Request& request);

    const ServiceSettings& settings() const { return settings_; }
    Metrics& metrics() { return metrics_; }

private:
    Response validate(const Request& request);
    Response dcc_to_json(const Request& request);
    Response json_to_dcc(const Request& request);
    Response units(const Request& request);
    Response render(const Request& request);
    Response verify(const Request& request);
    Response releases();
    void converted(const std::optional<std::string>& release);

    ServiceSettings settings_;
    // Loaded once from settings_.trust; absent without anchors.
    std::optional<TrustStore> trust_;
    Checker checker_;
    // The releases conversions have built a schema for.
    std::mutex converted_mutex_;
    std::set<std::string> converted_;
    Metrics metrics_;
};

}  // namespace calyra::serve
