#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "serve/http_message.h"
#include "serve/metrics.h"
#include "serve/schema_pool.h"
#include "signature/trust_anchors.h"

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

    ServiceSettings settings_;
    // Loaded once from settings_.trust; absent without anchors.
    std::optional<signature::TrustAnchors> anchors_;
    SchemaPool schemas_;
    Metrics metrics_;
};

}  // namespace calyra::serve
