// The HTTP server on loopback: requests through real sockets, bounds on
// bodies, slow clients, full queues and many connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "serve/server.h"
#include "serve_fixture.h"

namespace calyra::serve {
namespace {

using Json = nlohmann::json;

ServerSettings workers(std::size_t threads, std::size_t queue_limit) {
    ServerSettings settings;
    settings.threads = threads;
    settings.queue_limit = queue_limit;
    return settings;
}

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing::ServeEnvironment);

// A server on a free loopback port, serving on a thread of its own until
// the end of the test.
class RunningServer {
public:
    explicit RunningServer(ServerSettings settings = {}, ServiceSettings service_settings = {})
        : service_(service_settings), server_(service_, with_free_port(settings), log_) {
        if (!server_.bind()) throw std::runtime_error("cannot bind");
        thread_ = std::thread([this] { server_.run(); });
    }
    ~RunningServer() {
        server_.stop();
        thread_.join();
    }

    int port() const { return server_.port(); }
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(10);
        return client;
    }
    std::string log() const { return log_.str(); }

private:
    static ServerSettings with_free_port(ServerSettings settings) {
        settings.port = 0;
        settings.io_timeout = std::chrono::seconds(1);
        return settings;
    }

    Service service_;
    std::ostringstream log_;
    Server server_;
    std::thread thread_;
};

// A raw connection to the server, for what a well-behaved client never sends.
class RawConnection {
public:
    explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{10, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(socket_); }
    RawConnection(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) const { ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Everything until the server closes the connection (or 10 s pass).
    std::string receive_all() const {
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, got);
        return received;
    }

private:
    int socket_;
    bool connected_ = false;
};

TEST(Server, AnswersOverLoopbackAndLogsOneJsonLinePerRequest) {
    RunningServer server;
    auto client = server.client();
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_FALSE(health->get_header_value("X-Request-Id").empty());

    auto validated = client.Post("/v1/validate?mode=full", testing::fixture_certificate(), "application/xml");
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->status, 200);
    EXPECT_EQ(Json::parse(validated->body)["valid"], true);

    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

    // A request is logged and counted once its answer is out, and each of
    // these came on a connection of its own, which another worker may have
    // answered first: wait (at most 5 s) until the three are in the
    // metrics and the log.
    const std::string validate_count = "calyra_requests_total{route=\"validate\",status=\"200\"} 1";
    std::string metrics;
    std::vector<Json> lines;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
        auto answer = client.Get("/metrics");
        ASSERT_TRUE(answer);
        metrics = answer->body;
        lines.clear();
        std::istringstream log(server.log());
        for (std::string line; std::getline(log, line);) lines.push_back(Json::parse(line));
        const bool recorded = metrics.find(validate_count) != std::string::npos && lines.size() >= 3;
        if (recorded || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(metrics.find(validate_count), std::string::npos) << metrics;
    ASSERT_GE(lines.size(), 3u) << server.log();
    const auto validate_line =
        std::find_if(lines.begin(), lines.end(), [](const Json& line) { return line["route"] == "validate"; });
    ASSERT_NE(validate_line, lines.end()) << server.log();
    EXPECT_EQ((*validate_line)["status"], 200);
    for (const char* field : {"id", "route", "status", "bytes", "ms"}) EXPECT_TRUE(lines[0].contains(field)) << field;
}

TEST(Server, RefusesBodiesAboveTheBound) {
    ServiceSettings small;
    small.max_body_bytes = 1000;
    RunningServer server({}, small);
    auto client = server.client();
    auto refused = client.Post("/v1/validate", std::string(5000, 'x'), "application/xml");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
}

TEST(Server, AnswersMalformedRequestsWith400AndGoesOn) {
    RunningServer server;
    for (const std::string& bytes : {std::string("GARBAGE\r\n\r\n"), std::string("GET / HTTP/9.9 extra\r\n\r\n"),
                                     std::string("POST /v1/validate HTTP/1.1\r\nContent-Length: -5\r\n\r\n"),
                                     std::string("GET /") + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n"}) {
        RawConnection connection(server.port());
        connection.send(bytes);
        std::string answer = connection.receive_all();
        EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 4")) << answer.substr(0, 80);
    }
    auto health = server.client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// A client that sends half its headers and then nothing is cut off.
TEST(Server, SlowClientsTimeOut) {
    RunningServer server;
    RawConnection connection(server.port());
    connection.send("GET /healthz HTTP/1.1\r\nHost: x\r\n");
    auto started = std::chrono::steady_clock::now();
    std::string answer = connection.receive_all();  // returns when the server closes
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
    EXPECT_EQ(answer.find("200 OK"), std::string::npos);
}

// With every worker and the queue taken, a new connection is told to come
// back later instead of waiting.
TEST(Server, FullQueueAnswers503WithRetryAfter) {
    RunningServer server(workers(1, 1));
    // One connection holds the worker, one the queue: both send nothing.
    RawConnection worker(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawConnection queued(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawConnection refused(server.port());
    refused.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string answer = refused.receive_all();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
    EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << answer;
}

TEST(Server, AThousandConnectionsAtOnceLeaveItServing) {
    // Both ends of every connection live in this process.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max < 2200) GTEST_SKIP() << "the process may not open 2,200 files";
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 2200);
    setrlimit(RLIMIT_NOFILE, &files);
    RunningServer server(workers(2, 16));
    // A thousand connections open at once, made by fifty clients side by
    // side; each asks at once and keeps its connection until all are made.
    std::vector<std::unique_ptr<RawConnection>> connections(1000);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (std::size_t client = 0; client < 50; ++client)
        clients.emplace_back([&, client] {
            for (std::size_t i = client; i < connections.size(); i += 50) {
                connections[i] = std::make_unique<RawConnection>(server.port());
                connections[i]->send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            }
            for (std::size_t i = client; i < connections.size(); i += 50) {
                std::string answer = connections[i]->receive_all();
                if (answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.1 503")) ++answered;
            }
        });
    for (auto& client : clients) client.join();
    EXPECT_GT(answered, 900);
    connections.clear();
    auto health = server.client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

}  // namespace
}  // namespace calyra::serve
