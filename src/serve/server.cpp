#include "serve/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "serve/host_allow_list.h"
#include "serve/work_pool.h"

namespace calyra::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;

// A request's start line and header fields together, and its target alone;
// larger ones get 431 and 414.
constexpr std::uint32_t MAX_HEADER_BYTES = 16 * 1024;
constexpr std::size_t MAX_TARGET_BYTES = 8 * 1024;
// How long a closing connection reads (and drops) what the client still
// sends, so that the answer is not lost to a reset.
constexpr std::chrono::seconds LINGER{2};
// How long, once the server stops, a request may still take to arrive or
// its answer to be sent: slow clients do not hold the stop up.
constexpr std::chrono::seconds STOP_GRACE{5};
// The most a log line shows of a path.
constexpr std::size_t MAX_LOGGED_PATH = 512;

constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Routes answered on the connection's own thread: they read nothing but
// the process's counters and the embedded files, so the server answers
// them even when every worker is busy.
bool answered_at_once(const std::string& route) {
    return route == "healthz" || route == "metrics" || route == "page" || route == "icon" || route == "openapi" ||
           route == "not_found" || route == "method_not_allowed";
}

class Connection;

}  // namespace

struct ServerState {
    ServerState(Service& service, ServerSettings settings, std::ostream& log)
        : service(service),
          settings(std::move(settings)),
          log(log),
          hosts(this->settings.host, this->settings.host_names),
          body_budget(std::max<std::size_t>(service.settings().max_body_bytes, 512'000'000)),
          pool(this->settings.threads, this->settings.queue_limit) {}

    void accept();
    void begin_stop();
    void opened(Connection* connection);
    void closed(Connection* connection);
    // One log line and the metrics of a finished request.
    void record(const nlohmann::json& line, const std::string& route, int status, double seconds);

    Service& service;
    const ServerSettings settings;
    std::ostream& log;
    const HostAllowList hosts;
    // Bytes of request bodies the open connections may hold together.
    const std::size_t body_budget;
    std::atomic<std::size_t> body_bytes{0};
    std::atomic<std::uint64_t> next_id{0};
    std::atomic<bool> stopping{false};
    std::mutex log_mutex;
    std::mutex connections_mutex;
    std::set<Connection*> connections;
    bool accept_paused = false;
    int port = -1;
    // Destroyed in reverse order: the pool's threads end before the
    // connections they answer go with the I/O context.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    // Waits before accepting again when accepting failed (no file
    // descriptor left, say), instead of trying at once in a loop.
    asio::steady_timer accept_pause{io};
    WorkPool pool;
};

namespace {

// One client connection, from accepting it to closing it. Lives on the
// I/O thread; the worker doing a request's work only sends the answer on
// the socket when it goes out at once, and posts the rest back there.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerState& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)), work_timer_(server.io) {
        error_code ignored;
        client_ = stream_.socket().remote_endpoint(ignored).address().to_string();
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        server_.opened(this);
    }
    ~Connection() {
        release_body();
        server_.closed(this);
    }

    void start() { wait_for_request(); }

    // The server stops: a connection waiting for its next request is
    // closed, unless its bytes have arrived already; the others finish,
    // within STOP_GRACE for what still has to go over the network.
    void stop() {
        error_code ignored;
        if (phase_ == Phase::idle && stream_.socket().available(ignored) == 0) stream_.cancel();
        if (phase_ == Phase::reading || phase_ == Phase::writing) limit_to_grace();
    }

private:
    enum class Phase { idle, reading, working, writing, closing };

    // The work timer is free while a request is read or answered.
    void limit_to_grace() {
        work_timer_.expires_after(STOP_GRACE);
        work_timer_.async_wait([self = shared_from_this()](error_code error) {
            if (!error && (self->phase_ == Phase::reading || self->phase_ == Phase::writing)) self->close();
        });
    }

    void wait_for_request() {
        phase_ = Phase::idle;
        if (buffer_.size() > 0) return begin_request();  // pipelined
        error_code ignored;
        if (server_.stopping && stream_.socket().available(ignored) == 0) return linger();
        stream_.expires_after(server_.settings.idle_timeout);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code error, std::size_t n) {
            self->buffer_.commit(n);
            if (error || n == 0) return self->close();
            self->begin_request();
        });
    }

    void begin_request() {
        phase_ = Phase::reading;
        start_ = Clock::now();
        id_ = std::to_string(++server_.next_id);
        method_.clear();
        path_.clear();
        version_ = 11;
        head_ = false;
        parser_.emplace();
        parser_->header_limit(MAX_HEADER_BYTES);
        parser_->body_limit(server_.service.settings().max_body_bytes);
        stream_.expires_at(start_ + server_.settings.header_timeout);
        if (server_.stopping) limit_to_grace();
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code error, std::size_t) {
            self->on_header(error);
        });
    }

    void on_header(error_code error) {
        if (error) return refuse_unread(error);
        auto& request = parser_->get();
        method_ = std::string(request.method_string());
        version_ = request.version() == 10 ? 10 : 11;
        Request target;
        read_target(view(request.target()), target);
        path_ = target.path;
        if (auto refusal = framing_refusal()) return answer(*refusal, "rejected", true);
        if (!reserve_body()) return answer(busy(), "busy", true);
        if (parser_->is_done()) return dispatch();
        if (wants_continue()) {
            stream_.expires_at(start_ + server_.settings.request_timeout);
            asio::async_write(stream_, asio::buffer(CONTINUE.data(), CONTINUE.size()),
                              [self = shared_from_this()](error_code error, std::size_t) {
                                  if (error) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        stream_.expires_at(start_ + server_.settings.request_timeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code error, std::size_t) {
            if (error) return self->refuse_unread(error);
            self->dispatch();
        });
    }

    // What is wrong with a header that parsed: anything that lets the
    // body's end be read two ways, or names no host this server is.
    std::optional<Response> framing_refusal() const {
        const auto& request = parser_->get();
        if (request.target().size() > MAX_TARGET_BYTES) return target_refusal();
        const auto encodings = request.count(http::field::transfer_encoding);
        if (encodings > 0 && (encodings > 1 || !parser_->chunked() ||
                              lower(view(request[http::field::transfer_encoding])) != "chunked"))
            return error_response(400, "the only transfer coding served is chunked, alone");
        const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
        if (has_body && (request.method() == http::verb::get || request.method() == http::verb::head))
            return error_response(400, "a " + method_ + " request has no body");
        const auto hosts = request.count(http::field::host);
        if (hosts > 1 || (hosts == 0 && request.version() >= 11))
            return error_response(400, "an HTTP/1.1 request names its host in one Host header");
        if (hosts == 1) {
            if (!server_.hosts.allows(view(request[http::field::host])))
                return error_response(421, "this server does not answer for that host name; start it with "
                                           "--host NAME to allow one");
        }
        const auto expect = view(request[http::field::expect]);
        if (!expect.empty() && lower(expect) != "100-continue")
            return error_response(417, "the only expectation served is 100-continue");
        return std::nullopt;
    }

    bool wants_continue() const { return !parser_->get()[http::field::expect].empty() && parser_->get().version() >= 11; }

    // Keeps the body's bytes within what all connections may hold; a body
    // of unknown length counts as the largest allowed.
    bool reserve_body() {
        const std::size_t wanted = parser_->chunked() ? server_.service.settings().max_body_bytes
                                                      : static_cast<std::size_t>(parser_->content_length().value_or(0));
        if (wanted == 0) return true;
        std::size_t held = server_.body_bytes.load();
        do {
            if (held + wanted > server_.body_budget) return false;
        } while (!server_.body_bytes.compare_exchange_weak(held, held + wanted));
        reserved_ = wanted;
        return true;
    }

    void release_body() {
        server_.body_bytes -= reserved_;
        reserved_ = 0;
    }

    static Response target_refusal() {
        return error_response(414, "the request target is longer than this server accepts (" +
                                       std::to_string(MAX_TARGET_BYTES) + " bytes)");
    }

    static Response busy() {
        Response response = error_response(503, "the server is busy; try again shortly");
        response.headers.emplace_back("Retry-After", "1");
        return response;
    }

    // A request that did not arrive whole and well-formed. What the client
    // may still send is not read as a request.
    void refuse_unread(error_code error) {
        if (error == beast::error::timeout) {
            // The stream closed itself; nothing more can be sent.
            server_.record(log_line(408, 0), "rejected", 408, elapsed());
            return close();
        }
        if (error == http::error::end_of_stream || error == http::error::partial_message ||
            error == asio::error::operation_aborted || error == asio::error::connection_reset || error == asio::error::eof)
            return close();
        if (error == http::error::body_limit)
            return answer(error_response(413, "the request body is larger than this server accepts (" +
                                                  std::to_string(server_.service.settings().max_body_bytes) +
                                                  " bytes)"),
                          "rejected", true);
        if (error == http::error::header_limit)
            return answer(target_too_long() ? target_refusal()
                                            : error_response(431, "the request header is larger than this server "
                                                                  "accepts (" + std::to_string(MAX_HEADER_BYTES) +
                                                                  " bytes)"),
                          "rejected", true);
        answer(error_response(400, "the request is not well-formed HTTP/1.1 (" + error.message() + ")"), "rejected",
               true);
    }

    // The header bound was reached before the start line ended.
    bool target_too_long() const { return parser_->get().target().empty(); }

    void dispatch() {
        phase_ = Phase::working;
        stream_.expires_never();
        auto& from = parser_->get();
        Request request;
        head_ = from.method() == http::verb::head;
        // HEAD is answered as GET, without the body.
        request.method = head_ ? "GET" : method_;
        read_target(view(from.target()), request);
        for (const auto& field : from) request.headers.emplace(lower(view(field.name_string())), view(field.value()));
        request.body = std::move(from.body());
        keep_alive_ = from.keep_alive();
        route_ = Service::route_name(request);
        if (answered_at_once(route_)) return answer(server_.service.handle(request), route_, false);

        const std::uint64_t number = ++requests_;
        claimed_ = false;
        const auto deadline = Clock::now() + server_.service.settings().request_budget;
        work_timer_.expires_at(deadline);
        work_timer_.async_wait([self = shared_from_this(), number](error_code error) {
            if (error || number != self->requests_ || self->phase_ != Phase::working) return;
            if (self->claimed_.exchange(true)) return;  // the worker is answering
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                self->server_.service.settings().request_budget);
            self->answer(error_response(503, "the request's work took longer than this server allows (" +
                                                 std::to_string(seconds.count()) + " s)"),
                         self->route_, true);
        });
        ServerState& server = server_;
        const int socket = stream_.socket().native_handle();
        const bool queued = server.pool.submit([self = shared_from_this(), deadline, &server, socket,
                                                request = std::move(request)] {
            server.service.metrics().queued = static_cast<std::int64_t>(server.pool.queued());
            Response response;
            if (Clock::now() >= deadline) {
                response = busy();
            } else {
                ++server.service.metrics().in_flight;
                response = server.service.handle(request);
                --server.service.metrics().in_flight;
            }
            if (self->claimed_.exchange(true)) return;  // answered 503 at the deadline
            // The answer goes out from here when the socket takes it at once,
            // without waiting for the I/O thread; what it does not take, the
            // I/O thread sends.
            Outgoing out = self->serialized(std::move(response), false);
            const std::size_t sent = send_at_once(socket, out.bytes);
            asio::post(server.io, [self, out = std::move(out), sent]() mutable {
                self->work_timer_.cancel();
                self->send(std::move(out), self->route_, sent);
            });
        });
        server.service.metrics().queued = static_cast<std::int64_t>(server.pool.queued());
        if (!queued) {
            work_timer_.cancel();
            answer(busy(), "busy", true);
        }
    }

    // An answer as the bytes that go out.
    struct Outgoing {
        std::string bytes;
        int status = 0;
        std::size_t body_bytes = 0;
        bool keep_alive = false;
    };

    // Reads only what stays as it is while a request is worked on, so that
    // the worker that claimed the answer may call it. `close` for answers
    // after which nothing more on the connection can be read as a request.
    Outgoing serialized(Response from, bool close) const {
        Outgoing out;
        out.status = from.status;
        out.body_bytes = from.body.size();
        out.keep_alive = !close && keep_alive_ && !server_.stopping;
        std::string& bytes = out.bytes;
        bytes.reserve(256 + (head_ ? 0 : from.body.size()));
        bytes += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        bytes += std::to_string(from.status) + " ";
        bytes += view(http::obsolete_reason(static_cast<http::status>(from.status)));
        bytes += "\r\nContent-Type: " + from.content_type + "\r\nX-Request-Id: " + id_ +
                 "\r\nX-Content-Type-Options: nosniff\r\n";
        for (const auto& [name, value] : from.headers) bytes += name + ": " + value + "\r\n";
        if (!out.keep_alive)
            bytes += "Connection: close\r\n";
        else if (version_ == 10)
            bytes += "Connection: keep-alive\r\n";
        bytes += "Content-Length: " + std::to_string(from.body.size()) + "\r\n\r\n";
        if (!head_) bytes += from.body;
        return out;
    }

    static std::size_t send_at_once(int socket, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) break;  // full, or failed: the I/O thread carries on and meets it
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }

    void answer(Response from, const std::string& route, bool close) { send(serialized(std::move(from), close), route, 0); }

    // Sends what of the answer is not sent yet (its first `sent` bytes are),
    // then logs it and reads the next request or closes.
    void send(Outgoing out, const std::string& route, std::size_t sent) {
        phase_ = Phase::writing;
        auto answer = std::make_shared<Outgoing>(std::move(out));
        stream_.expires_after(server_.settings.write_timeout);
        if (server_.stopping) limit_to_grace();
        asio::async_write(stream_, asio::buffer(answer->bytes.data() + sent, answer->bytes.size() - sent),
                          [self = shared_from_this(), answer, route](error_code error, std::size_t) {
                              self->server_.record(self->log_line(answer->status, answer->body_bytes), route,
                                                   answer->status, self->elapsed());
                              self->release_body();
                              if (error) return self->close();
                              if (!answer->keep_alive) return self->linger();
                              self->wait_for_request();
                          });
    }

    nlohmann::json log_line(int status, std::size_t bytes) const {
        std::string path = path_.size() > MAX_LOGGED_PATH ? path_.substr(0, MAX_LOGGED_PATH) + "…" : path_;
        return {{"id", id_},
                {"route", ""},
                {"status", status},
                {"bytes", bytes},
                {"ms", std::round(elapsed() * 1e6) / 1e3},
                {"method", method_},
                {"path", std::move(path)},
                {"client", client_}};
    }

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    // Half-closes, then drops what still arrives until the client closes
    // too or LINGER has passed.
    void linger() {
        phase_ = Phase::closing;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(LINGER);
        drain();
    }

    void drain() {
        if (discard_.empty()) discard_.resize(4096);
        stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](error_code error, std::size_t) {
            if (error) return self->close();
            self->drain();
        });
    }

    void close() {
        phase_ = Phase::closing;
        work_timer_.cancel();
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    ServerState& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    asio::steady_timer work_timer_;
    std::vector<char> discard_;
    Phase phase_ = Phase::idle;
    std::string client_;
    // The request being answered.
    std::uint64_t requests_ = 0;
    // Taken by whoever answers a request handed to a worker: the worker, or
    // the deadline.
    std::atomic<bool> claimed_{false};
    std::string id_;
    Clock::time_point start_;
    std::string method_;
    std::string path_;
    std::string route_;
    unsigned version_ = 11;
    bool head_ = false;
    bool keep_alive_ = false;
    std::size_t reserved_ = 0;
};

}  // namespace

void ServerState::accept() {
    acceptor.async_accept([this](error_code error, tcp::socket socket) {
        if (!error) std::make_shared<Connection>(*this, std::move(socket))->start();
        if (error == asio::error::operation_aborted || stopping) return;
        if (error) {
            accept_pause.expires_after(std::chrono::milliseconds(100));
            accept_pause.async_wait([this](error_code waited) {
                if (!waited && !stopping) accept();
            });
            return;
        }
        std::lock_guard lock(connections_mutex);
        if (connections.size() >= settings.max_connections)
            accept_paused = true;
        else
            accept();
    });
}

void ServerState::begin_stop() {
    if (stopping.exchange(true)) return;
    // Connections the kernel has accepted already carry requests in flight.
    error_code error;
    acceptor.non_blocking(true, error);
    while (!error) {
        tcp::socket socket(io);
        acceptor.accept(socket, error);
        if (!error) std::make_shared<Connection>(*this, std::move(socket))->start();
    }
    acceptor.close(error);
    accept_pause.cancel();
    std::vector<std::weak_ptr<Connection>> open;
    {
        std::lock_guard lock(connections_mutex);
        for (Connection* connection : connections) open.push_back(connection->weak_from_this());
    }
    for (auto& connection : open)
        if (auto alive = connection.lock()) alive->stop();
}

void ServerState::opened(Connection* connection) {
    std::lock_guard lock(connections_mutex);
    connections.insert(connection);
}

void ServerState::closed(Connection* connection) {
    std::lock_guard lock(connections_mutex);
    connections.erase(connection);
    if (accept_paused && !stopping && connections.size() < settings.max_connections) {
        accept_paused = false;
        asio::post(io, [this] { accept(); });
    }
}

void ServerState::record(const nlohmann::json& line, const std::string& route, int status, double seconds) {
    service.metrics().record(route, status, seconds);
    nlohmann::json full = line;
    full["route"] = route;
    const std::string text = full.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(log_mutex);
    log << text << '\n' << std::flush;
}

namespace {

bool bind_to(ServerState& state, const tcp::endpoint& endpoint) {
    error_code error;
    state.acceptor.open(endpoint.protocol(), error);
    if (!error) state.acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) state.acceptor.bind(endpoint, error);
    if (!error) state.acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        state.acceptor.close(error);
        return false;
    }
    state.port = state.acceptor.local_endpoint(error).port();
    return !error;
}

}  // namespace

Server::Server(Service& service, ServerSettings settings, std::ostream& log)
    : state_(std::make_unique<ServerState>(service, std::move(settings), log)) {}

Server::~Server() = default;

bool Server::bind() {
    ServerState& state = *state_;
    error_code error;
    const auto address = asio::ip::make_address(state.settings.host, error);
    if (error) {
        // A name: the first address it resolves to.
        tcp::resolver resolver(state.io);
        const auto found = resolver.resolve(state.settings.host, std::to_string(state.settings.port), error);
        if (error || found.empty()) return false;
        return bind_to(state, found.begin()->endpoint());
    }
    return bind_to(state, tcp::endpoint(address, static_cast<unsigned short>(state.settings.port)));
}

int Server::port() const { return state_->port; }

void Server::run() {
    state_->accept();
    state_->io.run();
    state_->pool.finish();
}

void Server::stop() {
    asio::post(state_->io, [state = state_.get()] { state->begin_stop(); });
}

}  // namespace calyra::serve
