#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "serve/service.h"

namespace calyra::serve {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::size_t threads = 2;
    // Connections waiting for a worker beyond those being served; more get
    // 503 with Retry-After.
    std::size_t queue_limit = 64;
    // The longest a single read or write on a connection may wait: slow
    // clients are cut off.
    std::chrono::seconds io_timeout{5};
};

// The HTTP server in front of a Service: a fixed number of workers, a
// bounded queue, time-outs on every connection, one JSON line per request
// on the log stream.
class Server {
public:
    Server(Service& service, ServerSettings settings, std::ostream& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket; false when the address cannot be bound.
    bool bind();
    // The port bound (useful with port 0).
    int port() const;
    // Serves until stop(); returns once the requests in flight are answered.
    void run();
    // Stops accepting; requests in flight are finished. Callable from any thread.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace calyra::serve
