#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace calyra::serve {

// The service's counters, shown in the Prometheus text format: requests by
// route and status, a latency histogram, requests in flight and waiting.
// Safe to update from every worker at once.
class Metrics {
public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 10> LATENCY_BOUNDS{0.001, 0.0025, 0.005, 0.01, 0.025,
                                                           0.05,  0.1,    0.25,  1.0,  5.0};

    // One finished request. `route` is one of the service's route names, so
    // the number of series stays fixed whatever clients send.
    void record(const std::string& route, int status, double seconds);

    std::atomic<std::int64_t> in_flight{0};
    std::atomic<std::int64_t> queued{0};

    // The text for GET /metrics.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::array<std::uint64_t, LATENCY_BOUNDS.size()> buckets_{};
    std::uint64_t count_ = 0;
    double sum_ = 0;
};

}  // namespace calyra::serve
