#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace calyra::testing {

// A cpp-httplib server on 127.0.0.1 with a free port, running on its own
// thread for the lifetime of the object. Routes are added through server().
class LoopbackServer {
public:
    LoopbackServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return server_; }

    // Starts answering; call after the routes are set.
    void start() {
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Counts the requests answered so far.
    int requests() const { return requests_; }
    void count_requests() {
        server_.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    int requests_ = 0;
};

}  // namespace calyra::testing
