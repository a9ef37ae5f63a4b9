// The HTTP server on loopback: requests through real sockets, strict
// framing, bounds on bodies, slow clients, full queues, many connections,
// stopping with requests in flight.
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

#include "common/text_edits.h"
#include "serve/server.h"
#include "serve_fixture.h"

namespace calyra::serve {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using testing::replaced;

// Sets the pool and queue sizes and nothing else, so the deadlines stay at the ServerSettings
// defaults, not the short ones of RunningServer::short_deadlines(). A test that depends on
// particular deadlines sets them on the result.
ServerSettings workers(std::size_t threads, std::size_t queue_limit) {
    ServerSettings settings;
    settings.threads = threads;
    settings.queue_limit = queue_limit;
    return settings;
}

// The initialiser runs before main, so the environment is registered by the time googletest starts
// the tests. Googletest takes ownership of the object and deletes it; nothing here may.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing::ServeEnvironment);

// A server on a free loopback port, serving on a thread of its own until
// the end of the test (or stop()).
class RunningServer {
public:
    // The port is bound on the caller's thread before run() starts on its own. A test can
    // therefore ask for port() as soon as the constructor returns, and a failed bind throws here,
    // while there is no thread yet that would have to be joined.
    explicit RunningServer(ServerSettings settings = short_deadlines(), ServiceSettings service_settings = {})
        : service_(service_settings), server_(service_, with_free_port(settings), log_) {
        if (!server_.bind()) throw std::runtime_error("cannot bind");
        thread_ = std::thread([this] { server_.run(); });
    }
    ~RunningServer() { stop(); }

    // Returns once run() has returned.
    void stop() {
        // Makes a second call harmless: a test may call stop() itself, and the destructor calls it
        // again. Joining a thread that was already joined would throw.
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    // Deadlines short enough for tests that wait for them.
    static ServerSettings short_deadlines() {
        // The default for RunningServer. A test whose clients are meant to stay slow, or whose
        // requests need long, passes settings of its own, because here a request is over after 2
        // s.
        ServerSettings settings;
        settings.idle_timeout = 1s;
        settings.header_timeout = 1s;
        settings.request_timeout = 2s;
        return settings;
    }

    int port() const { return server_.port(); }
    // Every call makes a new client and so a new connection. The read timeout turns a server that
    // never answers into a failed test instead of one that hangs.
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(10);
        return client;
    }
    // Parses the whole log anew on every call. A line that is not JSON makes Json::parse throw,
    // which fails the calling test, so the format of the log is checked along the way.
    std::vector<Json> log_lines() const {
        std::vector<Json> lines;
        std::istringstream log(log_.str());
        for (std::string line; std::getline(log, line);) lines.push_back(Json::parse(line));
        return lines;
    }

private:
    static ServerSettings with_free_port(ServerSettings settings) {
        // Port 0 makes the system pick a free port, whatever port the caller had set, so servers
        // of several tests do not collide. port() tells which one it became.
        settings.port = 0;
        return settings;
    }

    // The order of these members matters. service_ and log_ are handed to the constructor of
    // server_, so they are declared before it and destroyed after it; thread_ uses server_ and
    // comes last. The destructor has joined the thread before any of them goes.
    Service service_;
    std::ostringstream log_;
    Server server_;
    std::thread thread_;
};

// A raw connection to the server, for what a well-behaved client never sends.
class RawConnection {
public:
    // A failed connect does not throw; it is kept in connected_, and the test then sees an empty
    // answer.
    explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // The 10 s hold for each recv() call, not for receive_all() as a whole: every piece that
        // arrives starts the wait anew.
        timeval timeout{10, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(socket_); }
    // The destructor closes the descriptor, so a copy would close it twice. Tests that keep many
    // connections hold them through unique_ptr for this reason.
    RawConnection(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // The server may already have closed the connection, as it does after refusing a request.
    // Without MSG_NOSIGNAL such a send would raise SIGPIPE and end the whole test program. The
    // result is dropped; tests judge by what comes back.
    void send(const std::string& bytes) const { ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // No more requests: the client's half of the connection is closed.
    void finish_sending() const { ::shutdown(socket_, SHUT_WR); }
    // Everything until the server closes the connection (or 10 s pass).
    std::string receive_all() const {
        // The loop ends on an orderly close (0) and equally on a timeout or a reset (-1), and what
        // arrived until then is returned in each case. A test that must tell a close from a
        // timeout has to measure the time, as the framing test does.
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, got);
        return received;
    }
    // Whether the server has closed its end (a read finds the end at once).
    bool closed_by_server() const {
        // Only a result of 0 counts as closed. A timeout gives -1 and a waiting byte gives 1,
        // which is also consumed, so unread answers have to be read first. The 200 ms timeout set
        // here stays on the socket for later reads.
        char byte;
        timeval short_wait{0, 200'000};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &short_wait, sizeof short_wait);
        return ::recv(socket_, &byte, 1, 0) == 0;
    }

private:
    int socket_;
    bool connected_ = false;
};

// `extra` is put in front of the blank line, so it must be whole header lines, each ending in
// \r\n. Without "Connection: close" among them an HTTP/1.1 connection stays open after the answer,
// and receive_all() then waits until the server gives the connection up.
std::string get_request(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The length is taken from `body`, so the framing is right by construction. Tests that need wrong
// framing write their bytes out by hand.
std::string post_request(const std::string& target, const std::string& body, const std::string& extra = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

// The body of the first answer in `answer`.
std::string body_of(const std::string& answer) {
    // Returns everything behind the first blank line, so it is a single body only where the server
    // sent a single answer. Without a blank line the result is empty, and Json::parse then throws
    // in the calling test.
    const auto start = answer.find("\r\n\r\n");
    return start == std::string::npos ? "" : answer.substr(start + 4);
}

// Waits (at most 5 s) until the log holds `count` lines.
std::vector<Json> logged(const RunningServer& server, std::size_t count) {
    // Polls every 10 ms. When the time runs out it returns the lines there are, possibly fewer
    // than `count`, so callers that index into the result check its size first. There may also be
    // more than `count`.
    std::vector<Json> lines;
    for (const auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        lines = server.log_lines();
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(10ms);
    }
    return lines;
}

TEST(Server, AnswersOverLoopbackAndLogsOneJsonLinePerRequest) {
    RunningServer server;
    auto client = server.client();
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_FALSE(health->get_header_value("X-Request-Id").empty());
    EXPECT_EQ(health->get_header_value("X-Content-Type-Options"), "nosniff");

    auto validated = client.Post("/v1/validate?mode=full", testing::fixture_certificate(), "application/xml");
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->status, 200);
    EXPECT_EQ(Json::parse(validated->body)["valid"], true);

    // A request is logged and counted once its answer is out, which may be
    // just after the client has it.
    const std::vector<Json> lines = logged(server, 2);
    // Indexing below needs both lines. Having waited for them also means that the validation has
    // been recorded before the metrics are fetched; asked at once, they could still lack it.
    ASSERT_GE(lines.size(), 2u);
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("calyra_requests_total{route=\"validate\",status=\"200\"} 1"), std::string::npos)
        << metrics->body;
    // The certificate was the second request, so its line is the second one. It was sent to
    // /v1/validate?mode=full, and the logged path comes without the query.
    const Json& line = lines[1];
    EXPECT_EQ(line["route"], "validate");
    EXPECT_EQ(line["status"], 200);
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["path"], "/v1/validate");
    EXPECT_EQ(line["client"], "127.0.0.1");
    EXPECT_EQ(line["id"], validated->get_header_value("X-Request-Id"));
    EXPECT_LT(line["ms"].get<double>(), 10000);
    for (const char* field : {"id", "route", "status", "bytes", "ms"}) EXPECT_TRUE(lines[0].contains(field)) << field;
}

// curl --data-binary and Python's urllib label a certificate as form data;
// it is still the certificate, and only the URL gives parameters.
TEST(Server, TheBodyIsTheCertificateWhateverItsContentType) {
    RunningServer server;
    // A certificate with a schema fault, so that the answers compared below carry a finding with
    // its file name and position, not just an empty list.
    const std::string faulty = replaced(testing::fixture_certificate(), "<dcc:count>2</dcc:count>",
                                        "<dcc:count>two</dcc:count>");
    // 20 KB, with what would be form fields in a comment.
    const std::string certificate =
        replaced(faulty, "<dcc:count>", "<!-- &mode=practice&release=3.1.0&name=evil.xml& " +
                                            std::string(20'000, 'x') + " -->\n  <dcc:count>");
    auto client = server.client();
    auto as_xml = client.Post("/v1/validate?name=cert.xml", certificate, "application/xml");
    auto as_form = client.Post("/v1/validate?name=cert.xml", certificate, "application/x-www-form-urlencoded");
    ASSERT_TRUE(as_xml);
    ASSERT_TRUE(as_form);
    EXPECT_EQ(as_xml->status, 200);
    EXPECT_EQ(as_form->status, 200);
    // Had the form body been read for parameters, mode=practice, release=3.1.0 or name=evil.xml
    // would show as a difference here. The checks that follow pin the values which the URL and the
    // certificate itself give.
    EXPECT_EQ(as_form->body, as_xml->body);
    const Json answer = Json::parse(as_form->body);
    EXPECT_EQ(answer["valid"], false);
    EXPECT_EQ(answer["file"], "cert.xml");
    EXPECT_EQ(answer["release"], "9.1.0");

    // A multipart body wraps the file in boundaries and part headers, so it is not the certificate
    // itself. It is refused with 415 and not unpacked.
    auto as_form_upload = client.Post("/v1/validate", certificate, "multipart/form-data; boundary=x");
    ASSERT_TRUE(as_form_upload);
    EXPECT_EQ(as_form_upload->status, 415);
    EXPECT_TRUE(Json::parse(as_form_upload->body).contains("error"));
}

TEST(Server, RefusesBodiesAboveTheBoundBeforeTheyArrive) {
    ServiceSettings small;
    small.max_body_bytes = 1000;
    RunningServer server(RunningServer::short_deadlines(), small);
    struct Case {
        std::string name;
        std::string sent;  // never a whole request: the answer comes before the rest
    };
    // 3e8 is hexadecimal for 1000 (3·256 + 14·16 + 8), so the first chunk just fills the bound of
    // 1000 bytes and the second one passes it. No chunk of size 0 follows, which leaves the body
    // unfinished.
    const std::string chunk = "3e8\r\n" + std::string(1000, 'x') + "\r\n";
    const std::vector<Case> cases{
        {"declared length", "POST /v1/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000000\r\n\r\n"},
        {"chunks", "POST /v1/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk +
                       chunk + chunk},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        connection.send(c.sent);
        // The client sends nothing more from here on. A server that waited for the rest of the
        // body would not produce the 413 expected below.
        const std::string answer = connection.receive_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << c.name << ": " << answer.substr(0, 80);
        EXPECT_NE(answer.find("X-Request-Id: "), std::string::npos) << c.name;
        EXPECT_TRUE(Json::parse(body_of(answer)).contains("error")) << c.name;
    }
}

// A request hidden in the body of another, behind framing that could be
// read two ways, is never run: the message is refused and the connection
// closed.
TEST(Server, AmbiguousFramingIs400AndClosesTheConnection) {
    RunningServer server;
    // The units route repeats its input in the answer, so if this request were ever run, SMUGGLED
    // would turn up in the bytes received. That makes the word a marker for the check below.
    const std::string hidden = get_request("/v1/units?unit=SMUGGLED");
    const std::string head = "POST /v1/validate HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string chunked_hidden = std::to_string(hidden.size()) + "\r\n" + hidden + "\r\n0\r\n\r\n";
    struct Case {
        std::string name;
        std::string bytes;
    };
    // Take "two lengths": by the first value, 0, the body is empty and the hidden GET is the next
    // request on the connection; by the second, the GET is the body. Neither reading is chosen,
    // the message is refused. A GET with a body is refused as well, although its one length is
    // clear.
    const std::vector<Case> cases{
        {"length and chunked",
         head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden},
        {"chunked and length",
         head + "Transfer-Encoding: chunked\r\nContent-Length: " + std::to_string(chunked_hidden.size()) + "\r\n\r\n" +
             chunked_hidden},
        {"two lengths", head + "Content-Length: 0\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" +
                            hidden},
        {"a GET with a body",
         "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" +
             hidden},
        {"a coding other than chunked", head + "Transfer-Encoding: gzip\r\n\r\n" + hidden},
        {"chunked, then another coding", head + "Transfer-Encoding: chunked, identity\r\n\r\n" + hidden},
        {"chunked twice", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_hidden},
    };
    // Each case needs a connection of its own, because the server is expected to close it after
    // the 400.
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        connection.send(c.bytes);
        // The 5 s allowed below are less than the 10 s that receive_all() waits for a silent
        // server. A connection left open therefore fails the case even when the 400 itself was
        // right.
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = connection.receive_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << c.name << ": " << answer;
        EXPECT_EQ(answer.find("SMUGGLED"), std::string::npos) << c.name << ": " << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.name;
        EXPECT_TRUE(Json::parse(body_of(answer)).contains("error")) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name << ": the connection stayed open";
    }
    // The answers could lack the marker although the hidden request was run, so the log is checked
    // too: no line may carry its path. logged() waits for one line per case before the lines are
    // looked at.
    for (const Json& line : logged(server, cases.size())) EXPECT_NE(line["path"], "/v1/units") << line;
}

TEST(Server, AnswersMalformedRequestsWithJsonAndGoesOn) {
    RunningServer server;
    struct Case {
        std::string bytes;
        std::string status;
    };
    // The expected status also shows which fault wins. The target of 20,000 letters comes without
    // a Host and is still 414, not the 400 that a missing Host gives a short request. The same
    // length in a header field is 431, and a repeated Host is 400 even when both values agree.
    const std::vector<Case> cases{
        {"GARBAGE\r\n\r\n", "400"},
        {"GET / HTTP/9.9 extra\r\n\r\n", "400"},
        {"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "400"},
        {"POST /v1/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n", "400"},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "414"},
        {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "414"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
        {"GET /healthz HTTP/1.1\r\n\r\n", "400"},  // no Host
        {"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "400"},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        connection.send(c.bytes);
        const std::string answer = connection.receive_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.bytes.substr(0, 40) << ": " << answer.substr(0, 80);
        EXPECT_NE(answer.find("X-Request-Id: "), std::string::npos) << answer;
        EXPECT_TRUE(Json::parse(body_of(answer)).contains("error")) << answer;
    }
    const std::vector<Json> lines = logged(server, cases.size());
    // Exactly one line per refused request: neither a missing line nor a second one for the same
    // connection passes.
    ASSERT_EQ(lines.size(), cases.size());
    std::set<std::string> ids;
    for (const Json& line : lines) {
        EXPECT_EQ(line["route"], "rejected");
        EXPECT_LT(line["ms"].get<double>(), 5000) << line;
        ids.insert(line["id"].get<std::string>());
    }
    // Equal ids would collapse in the set, so nine cases must leave nine entries. An id missing
    // from the header was checked above; here an empty one in the log is ruled out.
    EXPECT_EQ(ids.size(), cases.size()) << "every request has an id of its own";
    EXPECT_FALSE(ids.contains(""));
    auto health = server.client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// Clients trickling their header, trickling their body or keeping a
// connection idle hold a socket each, never a worker: a probe is answered
// while they wait, even with a single worker.
TEST(Server, SlowClientsLeaveItAnswering) {
    // The 30 s deadlines outlast the probes. With short ones the slow clients would be cut off,
    // and the probes would succeed without having shown anything. With one worker and a queue of
    // 4, five slow requests would already be enough to block the server if they took places there.
    ServerSettings settings = workers(1, 4);
    settings.idle_timeout = 30s;
    settings.header_timeout = 30s;
    settings.request_timeout = 30s;
    RunningServer server(settings);
    std::vector<std::unique_ptr<RawConnection>> slow;
    // By i % 3 this makes 22 connections stuck inside the header, 21 inside a body of which 2 of
    // 1000 bytes are there, and 21 that are silent at first.
    for (int i = 0; i < 64; ++i) {
        auto& connection = slow.emplace_back(std::make_unique<RawConnection>(server.port()));
        if (i % 3 == 0) connection->send("GET /healthz HTTP/1.1\r\nHo");
        if (i % 3 == 1) connection->send("POST /v1/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n<a");
        // The rest sends nothing at all.
    }
    for (int probe = 0; probe < 5; ++probe) {
        // None of these bytes completes a request: five rounds add 5 bytes to a body that lacks
        // 998, and the header never gets its blank line. The connections silent so far begin a
        // request line with the first byte.
        for (auto& connection : slow) connection->send("x");  // one more byte each
        httplib::Client client("127.0.0.1", server.port());
        // Far below the 30 s deadlines, so a probe that had to wait for a slow client to be
        // dropped fails.
        client.set_read_timeout(2);
        auto health = client.Get("/healthz");
        ASSERT_TRUE(health) << "probe " << probe;
        EXPECT_EQ(health->status, 200);
        // %5C is the backslash, so the unit asked for is \metre.
        auto units = client.Get("/v1/units?unit=%5Cmetre");
        ASSERT_TRUE(units) << "probe " << probe;
        EXPECT_EQ(units->status, 200);
    }
}

// A request has one deadline, however steadily its bytes come.
TEST(Server, CutsOffARequestThatTakesLongerThanItsDeadline) {
    RunningServer server;  // 1 s for the header
    RawConnection connection(server.port());
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // The blank line that would end the header is missing, so the request never becomes
        // complete. Its 248 bytes at 50 ms each would take about 12 s, well past the header
        // deadline of 1 s. The gaps are far shorter than the idle timeout, so a timer started anew
        // by every byte would not cut it off.
        const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a');
        for (std::size_t i = 0; i < request.size() && !done; ++i) {
            connection.send(request.substr(i, 1));
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = connection.receive_all();
    // Lets the sending loop stop at its next byte; otherwise join() would wait until the rest had
    // been trickled out. The flag is atomic because both threads use it.
    done = true;
    trickle.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Only success is ruled out. Whether the server sends an error before it closes, or just
    // closes, is left open.
    EXPECT_EQ(answer.find("200 OK"), std::string::npos);
}

TEST(Server, AnswersPipelinedRequestsInOrderAndHalfClosedClients) {
    RunningServer server;
    RawConnection connection(server.port());
    // The three requests leave in one send and the client's half is then closed, so the server may
    // meet the end of input before it has answered the first. It must not take that end for a
    // client that has gone away.
    connection.send(get_request("/v1/units?unit=%5Cmetre") + post_request("/v1/validate", testing::fixture_certificate()) +
                    get_request("/v1/units?unit=%5Csecond"));
    connection.finish_sending();
    const std::string answers = connection.receive_all();
    // In JSON a backslash is written as two, and in a C++ literal each of these is doubled again:
    // the text searched for is \\metre. The positions of the three texts give the order of the
    // answers.
    const auto first = answers.find("\\\\metre");
    const auto second = answers.find("\"valid\":true");
    const auto third = answers.find("\\\\second");
    ASSERT_NE(first, std::string::npos) << answers;
    ASSERT_NE(second, std::string::npos) << answers;
    ASSERT_NE(third, std::string::npos) << answers;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // Counts the status lines, since the searches above would also succeed if two of the texts
    // stood in one answer.
    std::size_t count = 0;
    for (auto at = answers.find("HTTP/1.1 200"); at != std::string::npos; at = answers.find("HTTP/1.1 200", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

// With the worker busy and the queue full, a request is told to come back
// later instead of waiting; every request gets an answer.
TEST(Server, FullQueueAnswers503WithRetryAfter) {
    // One request at work and one waiting is all this server takes on, and six are sent.
    RunningServer server(workers(1, 1));
    std::string large = testing::fixture_certificate();
    std::string counts;
    // One element has 24 characters, so this adds about 960 KB. A certificate of that size keeps
    // the worker busy while the other requests come in; with a small one the queue might never
    // fill.
    for (int i = 0; i < 40'000; ++i) counts += "<dcc:count>2</dcc:count>";
    large = replaced(large, "<dcc:count>2</dcc:count>", counts);
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 6; ++i) {
        connections.push_back(std::make_unique<RawConnection>(server.port()));
        // The connection is to be closed after the answer, so that receive_all() ends there.
        connections.back()->send(post_request("/v1/validate", large, "Connection: close\r\n"));
    }
    int busy = 0, answered = 0;
    for (auto& connection : connections) {
        const std::string answer = connection->receive_all();
        answered += answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.1 503");
        if (answer.starts_with("HTTP/1.1 503")) {
            ++busy;
            EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(answered, 6);
    // How many are refused depends on how quickly the worker gets through, so no more than one is
    // demanded. The sum above is what rules out a request dropped without an answer.
    EXPECT_GE(busy, 1);
}

// Work that outlasts the request budget is answered 503, whether it waited
// or was being done.
TEST(Server, WorkPastTheBudgetIs503) {
    ServiceSettings hurried;
    // This is the service's budget for the work, not one of the server's deadlines for reading a
    // request. The 40,000 elements below are there to make validation take longer than 1 ms.
    hurried.request_budget = 1ms;
    RunningServer server(RunningServer::short_deadlines(), hurried);
    std::string counts;
    for (int i = 0; i < 40'000; ++i) counts += "<dcc:count>2</dcc:count>";
    auto answer = server.client().Post(
        "/v1/validate", replaced(testing::fixture_certificate(), "<dcc:count>2</dcc:count>", counts), "application/xml");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_TRUE(Json::parse(answer->body).contains("error"));
}

TEST(Server, StoppingAnswersEveryRequestInFlight) {
    // The queue has room for all 50 certificates, so none of them may be turned away with 503
    // while two workers go through them.
    ServerSettings settings = workers(2, 64);
    // Longer than the 30 s allowed for the stop below. If stopping waited for the unfinished
    // header to run into its deadline, the test would fail.
    settings.header_timeout = 60s;
    auto server = std::make_unique<RunningServer>(settings);
    // Still sending its header: it holds the stop up for a few seconds at
    // most, not for its whole deadline.
    RawConnection slow(server->port());
    slow.send("GET /healthz HTTP/1.1\r\n");
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 50; ++i) {
        connections.push_back(std::make_unique<RawConnection>(server->port()));
        connections.back()->send(post_request("/v1/validate", testing::fixture_certificate()));
    }
    // Kept-alive and idle: closed, not waited for.
    RawConnection idle(server->port());
    const auto stopping = std::chrono::steady_clock::now();
    // Called right after the last send, so many requests are still waiting and some may not have
    // been read yet. They count as in flight all the same and must be answered.
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 30s);
    int answered = 0;
    for (auto& connection : connections) {
        // The server has stopped by now. What it sent lies in the receive buffers of these
        // sockets, so the answers can still be read.
        const std::string answer = connection->receive_all();
        answered += answer.starts_with("HTTP/1.1 200") && answer.find("\"valid\":true") != std::string::npos;
    }
    EXPECT_EQ(answered, 50);
    EXPECT_TRUE(idle.closed_by_server());
}

TEST(Server, AnswersOnlyForItsOwnHostNames) {
    ServerSettings settings = RunningServer::short_deadlines();
    settings.host_names = {"dcc.example.org"};
    RunningServer server(settings);
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string host;
        std::string status;
    };
    // The configured name is added to the loopback names and does not replace them. Letter case
    // and the port play no part, and [::1] is accepted although the connection is made over IPv4.
    // The last name begins with an accepted address and is still 421: the whole host has to match.
    for (const Case& c : {Case{"127.0.0.1:" + port, "200"}, Case{"localhost:" + port, "200"},
                          Case{"DCC.example.org", "200"}, Case{"[::1]:" + port, "200"},
                          Case{"attacker.example:" + port, "421"}, Case{"127.0.0.1.attacker.example", "421"}}) {
        RawConnection connection(server.port());
        connection.send("GET /healthz HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
        const std::string answer = connection.receive_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.host << ": " << answer.substr(0, 60);
    }
}

TEST(Server, HeadAnswersAsGetWithoutTheBody) {
    RunningServer server;
    auto page = server.client().Get("/");
    // The length of this page is what the HEAD answer has to declare, so it is fetched with GET
    // first.
    ASSERT_TRUE(page);
    RawConnection connection(server.port());
    // Both requests go over one connection. If the HEAD answer brought a body after all, the page
    // would stand where the second status line is expected.
    connection.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get_request("/healthz", "Connection: close\r\n"));
    const std::string answers = connection.receive_all();
    EXPECT_TRUE(answers.starts_with("HTTP/1.1 200")) << answers.substr(0, 80);
    EXPECT_NE(answers.find("Content-Length: " + std::to_string(page->body.size()) + "\r\n"), std::string::npos);
    // The next answer follows the first one's head at once.
    const auto second = answers.find("\r\n\r\n") + 4;
    EXPECT_TRUE(answers.substr(second).starts_with("HTTP/1.1 200")) << answers.substr(second, 40);
    EXPECT_NE(answers.find("{\"status\":\"ok\"}"), std::string::npos);
}

TEST(Server, ThePageForbidsFramingScriptsFromElsewhereAndRanges) {
    RunningServer server;
    // As many ranges as a header holds.
    std::string ranges = "bytes=0-0";
    // The ranges are one byte long and add up to a header of about 12.8 KB, less than the 20,000
    // bytes that are refused with 431 elsewhere. The request therefore gets through, and the
    // answer is the whole page with 200, not 206 with 1500 parts.
    for (int i = 1; i < 1500; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    auto client = server.client();
    auto plain = client.Get("/");
    auto ranged = client.Get("/", httplib::Headers{{"Range", ranges}});
    ASSERT_TRUE(plain);
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->status, 200);
    EXPECT_EQ(ranged->body, plain->body);
    const std::string policy = plain->get_header_value("Content-Security-Policy");
    // Of the script's hash only the prefix is looked for, so the test holds whatever the script
    // contains. It still demands that scripts are allowed by hash.
    for (const char* part : {"default-src 'none'", "script-src 'sha256-", "frame-ancestors 'none'"})
        EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
    EXPECT_EQ(plain->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST(Server, AThousandConnectionsAtOnceLeaveItServing) {
    // Both ends of every connection live in this process.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // A thousand connections take 2,000 descriptors; the rest leaves room for the other files of
    // the process. The hard limit is the ceiling for the soft one raised below, so where it is
    // lower the test is skipped, not failed.
    if (files.rlim_max < 2200) GTEST_SKIP() << "the process may not open 2,200 files";
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 2200);
    setrlimit(RLIMIT_NOFILE, &files);
    // A thousand requests against 2 workers and 16 places in the queue: the health route has to
    // answer 200 throughout, never the 503 of a full queue.
    RunningServer server(workers(2, 16));
    // A thousand connections open at once, made by ten clients side by
    // side; each asks at once and keeps its connection until all are made.
    std::vector<std::unique_ptr<RawConnection>> connections(1000);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (std::size_t client = 0; client < 10; ++client)
        clients.emplace_back([&, client] {
            // Client 3, for example, takes the slots 3, 13, … 993. No two threads touch the same
            // slot, so the vector needs no lock.
            for (std::size_t i = client; i < connections.size(); i += 10) {
                connections[i] = std::make_unique<RawConnection>(server.port());
                connections[i]->send(get_request("/healthz", "Connection: close\r\n"));
            }
            // A second loop, so that a client reads its first answer only after it has made its
            // hundred connections. Reading inside the first loop would leave hardly more than ten
            // requests open at a time.
            for (std::size_t i = client; i < connections.size(); i += 10)
                if (connections[i]->receive_all().starts_with("HTTP/1.1 200")) ++answered;
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(answered, 1000);
    // Closes the client ends, so the last probe meets a server whose thousand clients have gone.
    connections.clear();
    auto health = server.client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

}  // namespace
}  // namespace calyra::serve
