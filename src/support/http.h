#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace calyra::http {

struct Response {
    long status = 0;
    std::string final_url;  // the address after all redirects
    std::string body;
};

// Bodies beyond this size (64 MiB) are refused by default: no schema comes
// near it, and it keeps a misbehaving server from filling the memory.
inline constexpr std::size_t MAX_BODY_BYTES = 64 * 1024 * 1024;

// GET of an http(s) address, following redirects. Honours the usual proxy
// variables (http_proxy, https_proxy, no_proxy). Any status is returned as
// it came; transport failures, bodies larger than max_body_bytes, a
// connection not made within 15 seconds and a transfer that outlasts its
// deadline throw (RuntimeError naming the address). The deadline is that of
// the Operation the call belongs to, else settings::http_timeout_seconds()
// from the call's start. When standard error is a terminal, the transfer
// shows one progress line there. libcurl is loaded on the first call; a
// system without it gets a RuntimeError saying so.
Response get(std::string_view url, std::size_t max_body_bytes = MAX_BODY_BYTES);

// One task that may fetch many files (caching a release with its imports,
// compiling the schemas a document names): while it lives, every get() of
// its thread counts against it. All of its transfers together end by one
// deadline, settings::http_timeout_seconds() from its start, and together
// bring at most `max_files` files and `max_bytes` bytes; beyond either
// bound get() throws RuntimeError "{task} stopped: {what} come to more than
// {bound}, far beyond any release.". Operations nest: an inner one counts
// against the outer ones too and ends by the earlier deadline.
class Operation {
public:
    Operation(std::string task, std::string what, int max_files, std::size_t max_bytes);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Counts one file of `bytes` obtained without get() (a local file),
    // throwing as get() does when a bound is passed.
    void count_file(std::size_t bytes);

    // Whether a bound has been passed (the failure then is this one's).
    bool exhausted() const { return files_ > max_files_ || bytes_ > max_bytes_; }

private:
    friend Response get(std::string_view, std::size_t);
    using Clock = std::chrono::steady_clock;

    void count_start();
    void count_bytes(std::size_t bytes);
    [[noreturn]] void too_much(const std::string& bound) const;

    std::string task_;
    std::string what_;
    int max_files_;
    std::size_t max_bytes_;
    Clock::time_point started_;
    long timeout_seconds_ = 0;  // read on the first fetch: a task that fetches nothing needs no setting
    int files_ = 0;
    std::size_t bytes_ = 0;
    Operation* outer_;
};

}  // namespace calyra::http
