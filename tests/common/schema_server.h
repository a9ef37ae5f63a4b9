#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/http_server.h"

namespace calyra::testing {

// A LoopbackServer answering from a table of paths that tests may change
// between requests: a text with status 200, another status, a redirect, or
// one of the hostile answers (a body dripping in byte by byte, no answer at
// all, a body cut off before its announced end). Every other path answers
// 404.
class SchemaServer {
public:
    SchemaServer() {
        server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request.path, response);
        });
        server_.start();
    }
    // Hostile answers end as soon as the server is going away.
    ~SchemaServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
    }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const { return server_.url(path); }

    void serve(const std::string& path, std::string text) { set(path, {Kind::text, 200, std::move(text)}); }
    void answer_status(const std::string& path, int status) {
        set(path, {Kind::text, status, "<html>error page</html>"});
    }
    void redirect(const std::string& path, const std::string& to_path) { set(path, {Kind::redirect, 302, to_path}); }
    // Sends `text` one byte every `pause`.
    void drip(const std::string& path, std::string text, std::chrono::milliseconds pause) {
        set(path, {Kind::drip, 200, std::move(text), pause});
    }
    // Accepts the request and never answers.
    void hang(const std::string& path) { set(path, {Kind::hang, 200, ""}); }
    // Announces the length of `text` but sends only its first `sent` bytes.
    void cut(const std::string& path, std::string text, std::size_t sent) {
        set(path, {Kind::cut, 200, std::move(text), {}, sent});
    }
    void remove(const std::string& path) {
        std::lock_guard lock(mutex_);
        routes_.erase(path);
    }

    // Requests answered or begun for `path` so far.
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }

private:
    enum class Kind { text, redirect, drip, hang, cut };
    struct Route {
        Kind kind;
        int status;
        std::string text;  // the location of a redirect
        std::chrono::milliseconds pause{};
        std::size_t sent = 0;
    };

    void set(const std::string& path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }

    void answer(const std::string& path, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ++requests_[path];
        auto found = routes_.find(path);
        if (found == routes_.end()) {
            response.status = 404;
            response.set_content("<html>not found</html>", "text/html");
            return;
        }
        const Route route = found->second;
        switch (route.kind) {
            case Kind::text:
                response.status = route.status;
                response.set_content(route.text, "application/xml");
                break;
            case Kind::redirect:
                response.set_redirect(route.text);
                break;
            case Kind::hang:
                stopped_.wait(lock, [this] { return stopping_; });
                break;
            case Kind::drip:
                response.set_content_provider(route.text.size(), "application/xml",
                                              [this, route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                  if (!pause_unless_stopping(route.pause)) return false;
                                                  return sink.write(route.text.data() + offset, 1);
                                              });
                break;
            case Kind::cut:
                response.set_content_provider(route.text.size(), "application/xml",
                                              [route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                  if (offset >= route.sent) return false;  // closes the connection
                                                  return sink.write(route.text.data() + offset, route.sent - offset);
                                              });
                break;
        }
    }

    // False when the server is going away.
    bool pause_unless_stopping(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        return !stopped_.wait_for(lock, pause, [this] { return stopping_; });
    }

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> requests_;
    LoopbackServer server_;  // declared last: destroyed first, so it stops answering before the table goes
};

}  // namespace calyra::testing
