/*
 * Runs the HTTP service from a command line until a signal or the server itself ends it.
 * run_serve() parses the options, builds the service, binds a server that works on it and then
 * runs that server on the calling thread. Stop signals are blocked before the server exists and
 * collected by a helper thread, which turns them into an ordinary call to stop(). Binding comes
 * before the first log line, because that line reports the server's port.
 */
#include "cli/serve_command.h"

#include <csignal>
#include <optional>
#include <ostream>
#include <pthread.h>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "calyra/cache.h"
#include "calyra/version.h"
#include "serve/server.h"
#include "serve/service.h"
#include "calyra/errors.h"

namespace calyra::cli {

namespace {

constexpr const char* DESCRIPTION =
    "Serves DCC validation, conversion and D-SI unit checks over HTTP, with a web page at /.\n"
    "Binds a loopback address unless told otherwise; keeps nothing a request sends.\n"
    "Exit status: 0 after a clean stop (SIGTERM or SIGINT: requests in flight are finished;\n"
    "SIGHUP is ignored), 1 when the address cannot be bound, 2 on a usage error.";

struct Options {
    std::string listen = "127.0.0.1:8080";
    // Zero means "not given" and selects a count from the processors. It cannot be typed, since
    // the range check starts at 1.
    std::size_t threads = 0;
    std::size_t queue = 64;
    std::size_t max_connections = 1024;
    std::vector<std::string> hosts;
    double max_body_mb = 50;
    std::string trust;
    bool allow_network = false;
    bool version = false;
};

// "HOST:PORT", "[V6]:PORT" or ":PORT" (loopback). Throws CLI::ValidationError.
std::pair<std::string, int> host_and_port(const std::string& listen) {
    // The last colon separates the port, so an IPv6 address keeps its own: "[::1]:8080" splits
    // into "[::1]" and "8080".
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) throw CLI::ValidationError("--listen", "expected HOST:PORT, got '" + listen + "'");
    std::string host = listen.substr(0, colon);
    // The brackets belong to the notation and not to the address; url_of() puts them back.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "127.0.0.1";
    // Stays -1 when std::stoi throws, on an empty or overflowing number for instance, so the one
    // range test below covers those cases too.
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(listen.substr(colon + 1), &used);
        // std::stoi stops quietly at the first character that is not a digit. For "localhost:80x"
        // it uses 2 of the 3 characters after the colon, and the port is rejected.
        if (used != listen.size() - colon - 1) port = -1;
    } catch (const std::exception&) {
    }
    // Port 0 is allowed: by socket convention the system then picks a free port, which is why the
    // log line asks the server for its port.
    if (port < 0 || port > 65535) throw CLI::ValidationError("--listen", "the port must be from 0 to 65535");
    return {host, port};
}

// SIGTERM and SIGINT are taken by one thread that stops the server, SIGHUP
// by the same thread and ignored (the log is standard error, which has
// nothing to reopen); every other thread has them blocked, so no handler
// runs inside the server.
sigset_t taken_signals() {
    // One set serves both the mask and sigwait(), which requires the signals it waits for to be
    // blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

std::string url_of(const std::string& host, int port) {
    return "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port) +
           "/";
}

}  // namespace

int run_serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::ostream& log) {
    CLI::App app(DESCRIPTION, "dcc-serve");
    Options options;
    app.add_option("--listen", options.listen, "Address to listen on, HOST:PORT (default 127.0.0.1:8080)");
    app.add_option("--threads", options.threads,
                   "Worker threads doing the checks, conversions and rendering (default: two per processor, at "
                   "least 4)")
        ->check(CLI::Range(1, 256));
    app.add_option("--queue", options.queue, "Requests that may wait for a worker; more get 503 (default 64)")
        ->check(CLI::Range(1, 100000));
    app.add_option("--max-connections", options.max_connections,
                   "Connections open at once; more wait to be accepted (default 1024)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--host", options.hosts,
                   "A name clients may reach the server by (the Host header), besides its address and, on "
                   "loopback, localhost; may be repeated");
    app.add_option("--max-body", options.max_body_mb, "Largest request body in megabytes (default 50)")
        ->check(CLI::Range(0.001, 1024.0));
    app.add_option("--trust", options.trust, "PEM trust anchors for signature checks (a file or a folder)");
    app.add_flag("--allow-network", options.allow_network,
                 "Fetch releases that are neither cached nor bundled from the network when a request needs them");
    app.add_flag("--version", options.version, "Print the program's name and version and exit");
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return app.exit(error, out, err);
    }
    if (options.version) {
        out << "dcc-serve " << release_version << '\n';
        return 0;
    }
    std::pair<std::string, int> address;
    try {
        address = host_and_port(options.listen);
    } catch (const CLI::ParseError& error) {
        return app.exit(error, out, err);
    }

    // Reached only after the options have proved usable, so printing the version or rejecting an
    // address does not touch the cache.
    prepare_cache_dir();
    serve::ServiceSettings service_settings;
    // Megabytes are decimal here: the default 50 becomes 50,000,000 bytes and 0.5 becomes 500,000.
    service_settings.max_body_bytes = static_cast<std::size_t>(options.max_body_mb * 1'000'000);
    if (!options.trust.empty()) service_settings.trust = options.trust;
    service_settings.allow_network = options.allow_network;
    // Workers only ever work (connections wait elsewhere); two per processor
    // keep the processors busy while some wait for the lock that schema
    // building and conversions share.
    service_settings.workers =
        options.threads ? options.threads : std::max(4u, 2 * std::thread::hardware_concurrency());
    // An optional lets the constructor run inside the try block while the object outlives it; the
    // server needs it until the end of the function.
    std::optional<serve::Service> service;
    try {
        service.emplace(service_settings);
    } catch (const Error& failure) {  // trust anchors that cannot be read
        err << "dcc-serve: " << failure.what() << '\n';
        return 2;
    }

    serve::ServerSettings server_settings;
    server_settings.host = address.first;
    server_settings.port = address.second;
    // The service and the server get the same count. Without --threads, 8 processors give 16, and
    // a processor count reported as 0 gives 4.
    server_settings.threads = service_settings.workers;
    server_settings.queue_limit = options.queue;
    server_settings.max_connections = options.max_connections;
    server_settings.host_names = options.hosts;

    const sigset_t signals = taken_signals();
    // New threads inherit the mask of the thread that creates them, so this must come before the
    // server and the stopper. A thread left unblocked could receive SIGTERM with its default
    // action and end the process with requests still in flight.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    serve::Server server(*service, server_settings, log);
    // Returns before the stopper thread exists, so a failed bind leaves nothing to wake or join.
    if (!server.bind()) {
        err << "dcc-serve: cannot listen on " << options.listen << '\n';
        return 1;
    }
    // The log is JSON lines from its first line on.
    log << nlohmann::json{{"event", "listening"}, {"url", url_of(address.first, server.port())}}.dump() << '\n'
        << std::flush;
    std::thread stopper([&] {
        // Starting with SIGHUP gets the loop to its first wait, and each later SIGHUP simply makes
        // it wait again. SIGTERM or SIGINT ends it.
        int received = SIGHUP;
        while (received == SIGHUP) sigwait(&signals, &received);
        server.stop();
    });
    // Holds the calling thread until the server has stopped, whether the stopper asked for that or
    // not.
    server.run();
    // A stop that did not come from a signal: wake the stopper.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // Needed before the function returns: destroying a thread that was not joined terminates the
    // program, and this one refers to local variables. If a signal had already ended its wait, the
    // extra SIGTERM stays blocked in that thread and has no effect.
    stopper.join();
    return 0;
}

}  // namespace calyra::cli
