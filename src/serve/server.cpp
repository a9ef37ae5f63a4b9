#include "serve/server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace calyra::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Set on a thread while it answers a connection that found no room: every
// request on it gets 503.
thread_local bool answering_busy = false;
thread_local Clock::time_point request_start;

// httplib's worker pool with a bounded queue. A connection that finds the
// queue full, or that waited longer than the request budget, is answered
// 503 by a thread of its own instead of waiting; when that one is behind
// too, the accepting thread waits, so that the kernel's listen backlog
// holds the rest.
class BoundedQueue : public httplib::TaskQueue {
public:
    BoundedQueue(std::size_t workers, std::size_t limit, std::chrono::milliseconds budget, Metrics& metrics)
        : limit_(limit), budget_(budget), metrics_(metrics) {
        for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
        refuser_ = std::thread([this] { refuse(); });
    }

    void enqueue(std::function<void()> job) override {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return stopping_ || jobs_.size() < limit_ || refused_.size() < limit_; });
        if (jobs_.size() < limit_) {
            jobs_.push_back({std::move(job), Clock::now()});
            metrics_.queued = static_cast<std::int64_t>(jobs_.size());
            ready_.notify_one();
        } else {
            refused_.push_back(std::move(job));
            refuse_ready_.notify_one();
        }
    }

    // Finishes what is queued and in flight, then ends the threads.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        refuse_ready_.notify_all();
        space_.notify_all();
        for (auto& worker : workers_) worker.join();
        refuser_.join();
    }

private:
    struct Job {
        std::function<void()> run;
        Clock::time_point queued;
    };

    static void answer_busy(const std::function<void()>& job) {
        answering_busy = true;
        job();
        answering_busy = false;
    }

    void work() {
        while (true) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                metrics_.queued = static_cast<std::int64_t>(jobs_.size());
            }
            space_.notify_one();
            if (Clock::now() - job.queued > budget_)
                answer_busy(job.run);
            else
                job.run();
        }
    }

    void refuse() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                refuse_ready_.wait(lock, [&] { return stopping_ || !refused_.empty(); });
                if (refused_.empty()) return;
                job = std::move(refused_.front());
                refused_.pop_front();
            }
            space_.notify_one();
            answer_busy(job);
        }
    }

    std::size_t limit_;
    std::chrono::milliseconds budget_;
    Metrics& metrics_;
    std::vector<std::thread> workers_;
    std::thread refuser_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable refuse_ready_;
    std::condition_variable space_;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> refused_;
    bool stopping_ = false;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Request request_of(const httplib::Request& from) {
    Request request;
    request.method = from.method;
    request.path = from.path;
    for (const auto& [name, value] : from.params) request.query.emplace(name, value);
    for (const auto& [name, value] : from.headers) request.headers.emplace(lower(name), value);
    request.body = from.body;
    return request;
}

}  // namespace

struct Server::State {
    State(Service& service, ServerSettings settings, std::ostream& log)
        : service(service), settings(std::move(settings)), log(log) {}

    Service& service;
    ServerSettings settings;
    std::ostream& log;
    std::mutex log_mutex;
    std::atomic<std::uint64_t> next_id{0};
    httplib::Server http;
    int port = -1;
};

Server::Server(Service& service, ServerSettings settings, std::ostream& log)
    : state_(std::make_unique<State>(service, std::move(settings), log)) {
    State& state = *state_;
    httplib::Server& http = state.http;
    Metrics& metrics = service.metrics();
    const auto budget = service.settings().request_budget;
    const std::size_t threads = std::max<std::size_t>(1, state.settings.threads);
    const std::size_t queue_limit = std::max<std::size_t>(1, state.settings.queue_limit);
    http.new_task_queue = [threads, queue_limit, budget, &metrics] {
        return new BoundedQueue(threads, queue_limit, budget, metrics);
    };
    const auto io = state.settings.io_timeout;
    http.set_read_timeout(io);
    http.set_write_timeout(io);
    http.set_keep_alive_timeout(io.count());
    http.set_keep_alive_max_count(100);
    http.set_payload_max_length(service.settings().max_body_bytes);
    // An answer goes out in two writes (head, body): without this, the
    // second waits for the client's delayed acknowledgement, 40 ms a request.
    http.set_tcp_nodelay(true);

    http.set_pre_routing_handler([&state](const httplib::Request&, httplib::Response& response) {
        request_start = Clock::now();
        response.set_header("X-Request-Id", std::to_string(++state.next_id));
        if (!answering_busy) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 503;
        response.set_header("Retry-After", "1");
        response.set_header("Connection", "close");
        response.set_content("{\"error\":\"the server is busy; try again shortly\"}\n", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto handler = [&state, &metrics](const httplib::Request& from, httplib::Response& to) {
        ++metrics.in_flight;
        Response response = state.service.handle(request_of(from));
        --metrics.in_flight;
        to.status = response.status;
        for (const auto& [name, value] : response.headers) to.set_header(name, value);
        to.set_content(std::move(response.body), response.content_type);
    };
    for (const char* pattern : {R"(/.*)"}) {
        http.Get(pattern, handler);
        http.Post(pattern, handler);
        http.Put(pattern, handler);
        http.Delete(pattern, handler);
        http.Patch(pattern, handler);
        http.Options(pattern, handler);
    }
    http.set_logger([&state, &metrics](const httplib::Request& request, const httplib::Response& response) {
        const double seconds = std::chrono::duration<double>(Clock::now() - request_start).count();
        Request seen;
        seen.method = request.method;
        seen.path = request.path;
        const std::string route = response.status == 503 && answering_busy ? "busy" : Service::route_name(seen);
        metrics.record(route, response.status, seconds);
        nlohmann::json line{{"id", response.get_header_value("X-Request-Id")},
                            {"route", route},
                            {"status", response.status},
                            {"bytes", response.body.size()},
                            {"ms", std::round(seconds * 1e6) / 1e3}};
        std::lock_guard lock(state.log_mutex);
        state.log << line.dump() << '\n' << std::flush;
    });
}

Server::~Server() = default;

bool Server::bind() {
    State& state = *state_;
    if (state.settings.port == 0) {
        state.port = state.http.bind_to_any_port(state.settings.host);
    } else {
        state.port = state.http.bind_to_port(state.settings.host, state.settings.port) ? state.settings.port : -1;
    }
    return state.port > 0;
}

int Server::port() const { return state_->port; }

void Server::run() { state_->http.listen_after_bind(); }

void Server::stop() { state_->http.stop(); }

}  // namespace calyra::serve
