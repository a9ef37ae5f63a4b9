/*
 * Counts finished requests and writes the totals as Prometheus text. record and text take the same
 * mutex, so the counts, buckets and sum in one output belong together. The two gauges are atomics
 * read without that guarantee, and neither method changes them.
 */
#include "serve/metrics.h"

#include <sstream>

namespace calyra::serve {

void Metrics::record(const std::string& route, int status, double seconds) {
    std::lock_guard lock(mutex_);
    ++requests_[{route, status}];
    // Buckets are cumulative, as Prometheus expects of "le": 0.03 seconds counts in 0.05 and every
    // larger bound. A request of 7 seconds enters none of them, only count_.
    for (std::size_t i = 0; i < LATENCY_BOUNDS.size(); ++i)
        if (seconds <= LATENCY_BOUNDS[i]) ++buckets_[i];
    ++count_;
    sum_ += seconds;
}

std::string Metrics::text() const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "# HELP calyra_requests_total Requests answered, by route and status.\n"
        << "# TYPE calyra_requests_total counter\n";
    for (const auto& [key, count] : requests_)
        out << "calyra_requests_total{route=\"" << key.first << "\",status=\"" << key.second << "\"} " << count
            << '\n';
    out << "# HELP calyra_request_duration_seconds Time from receiving a request to answering it.\n"
        << "# TYPE calyra_request_duration_seconds histogram\n";
    for (std::size_t i = 0; i < LATENCY_BOUNDS.size(); ++i)
        out << "calyra_request_duration_seconds_bucket{le=\"" << LATENCY_BOUNDS[i] << "\"} " << buckets_[i] << '\n';
    // The "+Inf" bucket takes in every request, so it equals the total count.
    out << "calyra_request_duration_seconds_bucket{le=\"+Inf\"} " << count_ << '\n'
        << "calyra_request_duration_seconds_sum " << sum_ << '\n'
        << "calyra_request_duration_seconds_count " << count_ << '\n'
        << "# HELP calyra_requests_in_flight Requests being worked on.\n"
        << "# TYPE calyra_requests_in_flight gauge\n"
        << "calyra_requests_in_flight " << in_flight.load() << '\n'
        << "# HELP calyra_queue_length Requests waiting for a worker.\n"
        << "# TYPE calyra_queue_length gauge\n"
        << "calyra_queue_length " << queued.load() << '\n';
    return out.str();
}

}  // namespace calyra::serve
