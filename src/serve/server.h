#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serve/service.h"

namespace calyra::serve {

// The connections, workers and counters of a running server (server.cpp).
struct ServerState;

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    // Threads doing the work of requests (checks, conversions, rendering).
    std::size_t threads = 2;
    // Requests that may wait for a worker; more get 503 with Retry-After.
    std::size_t queue_limit = 64;
    // Connections open at once; further ones wait in the listen backlog.
    std::size_t max_connections = 1024;
    // Names a request's Host header may give besides the listening address
    // (see HostAllowList).
    std::vector<std::string> host_names;
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout{5'000};
    // From a request's first byte: until its header has arrived, and until
    // all of it has. A client slower than that is cut off.
    std::chrono::milliseconds header_timeout{10'000};
    std::chrono::milliseconds request_timeout{60'000};
    // The longest the sending of one answer may take.
    std::chrono::milliseconds write_timeout{60'000};
};

// The HTTP/1.1 server in front of a Service. One thread (the one calling
// run()) carries every connection, asynchronously, each with deadlines for
// its idle wait, its request and its answer; requests that have fully
// arrived go to a fixed pool of workers with a bounded queue. So a slow or
// silent client holds a socket, never a worker. Requests are framed
// strictly: a message whose length could be read two ways is refused
// (400) and its connection closed. One JSON line per request goes to the
// log stream.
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
    // Serves until stop(); returns once every request that had arrived is
    // answered.
    void run();
    // Stops accepting; requests that have arrived, in part or whole, are
    // finished and answered. Callable from any thread.
    void stop();

private:
    std::unique_ptr<ServerState> state_;
};

}  // namespace calyra::serve
