#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "common/http_server.h"

namespace calyra::testing {

// A LoopbackServer answering from a table of paths that tests may change
// between requests: a text with status 200, another status, or a redirect.
// Every other path answers 404.
class SchemaServer {
public:
    SchemaServer() {
        server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request.path, response);
        });
        server_.start();
    }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const { return server_.url(path); }

    void serve(const std::string& path, std::string text) { set(path, {200, std::move(text), ""}); }
    void answer_status(const std::string& path, int status) { set(path, {status, "<html>error page</html>", ""}); }
    void redirect(const std::string& path, const std::string& to_path) { set(path, {302, "", to_path}); }
    void remove(const std::string& path) {
        std::lock_guard lock(mutex_);
        routes_.erase(path);
    }

private:
    struct Route {
        int status;
        std::string text;
        std::string location;
    };

    void set(const std::string& path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }

    void answer(const std::string& path, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        auto found = routes_.find(path);
        if (found == routes_.end()) {
            response.status = 404;
            response.set_content("<html>not found</html>", "text/html");
        } else if (!found->second.location.empty()) {
            response.set_redirect(found->second.location);
        } else {
            response.status = found->second.status;
            response.set_content(found->second.text, "application/xml");
        }
    }

    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    LoopbackServer server_;  // declared last: destroyed first, so it stops answering before the table goes
};

}  // namespace calyra::testing
