/*
 * Performs HTTP GETs through a libcurl opened with dlopen and holds them to the limits of the
 * Operations alive on the calling thread. get() walks the chain of Operations outwards, counting
 * the file and picking the earliest deadline, runs one Transfer, then walks the chain again to
 * count the bytes received. The chain hangs on a thread-local pointer, so Operations must end in
 * reverse order of creation, on the thread that made them.
 */
#include "support/http.h"

// Declarations only: libcurl is opened at run time, on the first fetch, so
// that no program pays for loading it (and its TLS stack) at start-up.
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "calyra/errors.h"
#include "support/settings.h"
#include "support/transfer_progress.h"

namespace calyra::http {

namespace {

using Clock = std::chrono::steady_clock;

// The innermost Operation of this thread.
thread_local Operation* current_operation = nullptr;

// When a transfer must be done, and the limit in seconds that sets it.
struct Deadline {
    Clock::time_point at;
    // Used for the error text only; the transfer is timed by `at`.
    long seconds;
};

// The libcurl entry points this client uses, looked up in whichever libcurl
// the system has.
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
};

// Debian's libcurl4 (OpenSSL) and libcurl3-gnutls; both speak the same ABI.
constexpr const char* CURL_SONAMES[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};

void* open_curl() {
    std::string reasons;
    for (const char* soname : CURL_SONAMES) {
        // RTLD_NOW resolves every symbol at once, so a library with missing dependencies fails
        // here and the next name is tried, rather than failing during a transfer.
        if (void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) return library;
        if (const char* reason = ::dlerror()) reasons += std::string(reasons.empty() ? "" : "; ") + reason;
    }
    throw RuntimeError("Fetching schemas needs the HTTP library libcurl, which could not be loaded (" + reasons +
                       "). Install it, for example with 'apt-get install libcurl4'.");
}

template <typename Function>
void look_up(void* library, const char* name, Function& function) {
    // The type comes from the field that is passed in, so the compiler cannot notice a name paired
    // with the wrong field.
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw RuntimeError(std::string("The HTTP library libcurl lacks the function ") + name + ".");
}

CurlLibrary load_curl() {
    void* library = open_curl();  // kept open for the life of the process
    CurlLibrary curl{};
    look_up(library, "curl_global_init", curl.global_init);
    look_up(library, "curl_easy_init", curl.easy_init);
    look_up(library, "curl_easy_setopt", curl.easy_setopt);
    look_up(library, "curl_easy_perform", curl.easy_perform);
    look_up(library, "curl_easy_getinfo", curl.easy_getinfo);
    look_up(library, "curl_easy_cleanup", curl.easy_cleanup);
    look_up(library, "curl_easy_strerror", curl.easy_strerror);
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw RuntimeError("The HTTP client could not be initialised.");
    return curl;
}

// Loaded on the first call; a failure is raised again on every later call.
const CurlLibrary& curl_library() {
    // The initialiser runs once even when several threads arrive together. If it throws, the
    // static stays uninitialised and the next call starts again from dlopen.
    static const CurlLibrary curl = load_curl();
    return curl;
}

struct BodySink {
    std::string& body;
    std::size_t max_bytes;
};

// Returning less than was offered makes libcurl abort the transfer.
size_t append_to_body(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    // Tested before appending, so the body never outgrows the limit, while filling it exactly is
    // accepted: with a limit of 100 and 90 bytes held, a chunk of 10 is taken and one of 11 is
    // refused.
    if (sink->body.size() + size * count > sink->max_bytes) return 0;
    sink->body.append(data, size * count);
    return size * count;
}

std::string seconds(long count) { return std::to_string(count) + (count == 1 ? " second" : " seconds"); }

int terminal_width() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// One GET with its handle, its options and, on a terminal, its progress line.
class Transfer {
public:
    Transfer(const CurlLibrary& curl, std::string address, std::size_t max_body_bytes, Deadline deadline)
        : curl_(curl),
          handle_(curl.easy_init(), curl.easy_cleanup),
          address_(std::move(address)),
          max_body_bytes_(max_body_bytes),
          deadline_(deadline),
          remaining_ms_(std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - Clock::now()).count()) {
        // A spent deadline must be refused here, because CURLOPT_TIMEOUT_MS takes 0 to mean no
        // limit. It occurs when earlier work of an Operation has used up its time.
        if (remaining_ms_ <= 0) throw RuntimeError("Failed to fetch '" + address_ + "': " + out_of_time());
        if (!handle_) throw RuntimeError("The HTTP client could not be initialised.");
        configure();
    }

    Response run() {
        started_ = Clock::now();
        if (::isatty(STDERR_FILENO)) show_progress();
        const CURLcode rc = curl_.easy_perform(handle_.get());
        // Done before the result is looked at, so the progress line is finished on failure too.
        if (progress_) progress_->finish();
        if (rc != CURLE_OK) throw RuntimeError("Failed to fetch '" + address_ + "': " + failure_reason(rc));
        curl_.easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &response_.status);
        char* final_url = nullptr;
        curl_.easy_getinfo(handle_.get(), CURLINFO_EFFECTIVE_URL, &final_url);
        // The string belongs to the curl handle and must be copied before the handle is cleaned
        // up.
        response_.final_url = final_url ? final_url : address_;
        // Moves the body out from under sink_, so a Transfer is good for one run.
        return std::move(response_);
    }

private:
    // Every option matters (an older libcurl that lacks one must not fetch
    // without it).
    template <typename Value>
    void set(CURLoption option, Value value) {
        // easy_setopt is variadic and converts nothing: a number must already be a long, which is
        // why the callers write 1L and cast the time-out.
        if (const CURLcode rc = curl_.easy_setopt(handle_.get(), option, value); rc != CURLE_OK)
            throw RuntimeError("Failed to fetch '" + address_ + "': the HTTP library libcurl refused a setting (" +
                               curl_.easy_strerror(rc) + "; version 7.85 or newer is needed).");
    }

    // libcurl keeps the addresses of error_text_ and sink_, so the Transfer must stay where it was
    // built. CURLOPT_NOSIGNAL keeps libcurl from using signals for time-outs, which would not suit
    // a program with threads.
    void configure() {
        set(CURLOPT_URL, address_.c_str());
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 20L);
        // Only web addresses: a redirect must never lead to file:// or other schemes.
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining_ms_));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_USERAGENT, "Calyra");
        set(CURLOPT_ERRORBUFFER, error_text_);
        set(CURLOPT_WRITEFUNCTION, &append_to_body);
        set(CURLOPT_WRITEDATA, &sink_);
    }

    void show_progress() {
        // Must exist before the transfer starts, since report_progress uses it without a check.
        progress_.emplace(std::cerr, address_, terminal_width());
        set(CURLOPT_XFERINFOFUNCTION, &report_progress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        set(CURLOPT_NOPROGRESS, 0L);
    }

    static int report_progress(void* target, curl_off_t received_total, curl_off_t received, curl_off_t, curl_off_t) {
        auto* transfer = static_cast<Transfer*>(target);
        transfer->progress_->update(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(received_total),
                                    Clock::now() - transfer->started_);
        // Any other value would make libcurl abort the transfer.
        return 0;
    }

    std::string failure_reason(CURLcode rc) const {
        // This is how a chunk refused by append_to_body comes back.
        if (rc == CURLE_WRITE_ERROR) return "the answer is larger than " + std::to_string(max_body_bytes_) + " bytes.";
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            // Only two bounds end a transfer this way: the connect time-out,
            // when no connection was made and the deadline lies beyond it,
            // else the deadline of the whole transfer.
            curl_off_t connect_time = 1;
            curl_.easy_getinfo(handle_.get(), CURLINFO_CONNECT_TIME_T, &connect_time);
            // With 60 seconds left and no connection, the 15-second bound ended the transfer. With
            // 10 seconds left, 10000 is not above 15000, so the deadline did. connect_time starts
            // at 1 so that a failed query is not taken for a missing connection.
            if (connect_time == 0 && remaining_ms_ > CONNECT_TIMEOUT_SECONDS * 1000)
                return "no connection within " + seconds(CONNECT_TIMEOUT_SECONDS) + ".";
            return out_of_time();
        }
        // The buffer stays empty when libcurl has no details to give; its general text for the
        // code then serves.
        return *error_text_ ? error_text_ : curl_.easy_strerror(rc);
    }

    std::string out_of_time() const {
        // Names the whole limit, not what was left of it: a transfer that started with 5 of 60
        // seconds remaining still reports 60.
        return "no complete answer within " + seconds(deadline_.seconds) + " (the limit set by CALYRA_HTTP_TIMEOUT).";
    }

    static constexpr long CONNECT_TIMEOUT_SECONDS = 15;

    const CurlLibrary& curl_;
    std::unique_ptr<CURL, void (*)(CURL*)> handle_;
    std::string address_;
    std::size_t max_body_bytes_;
    Deadline deadline_;
    long long remaining_ms_;
    Response response_;
    // Members are initialised in order of declaration, so response_ and max_body_bytes_ must stay
    // above this one.
    BodySink sink_{response_.body, max_body_bytes_};
    char error_text_[CURL_ERROR_SIZE] = "";
    Clock::time_point started_;
    std::optional<TransferProgress> progress_;
};

}  // namespace

Operation::Operation(std::string task, std::string what, int max_files, std::size_t max_bytes)
    : task_(std::move(task)),
      what_(std::move(what)),
      max_files_(max_files),
      max_bytes_(max_bytes),
      started_(Clock::now()),
      outer_(current_operation) {
    current_operation = this;
}

Operation::~Operation() { current_operation = outer_; }

void Operation::count_file(std::size_t bytes) {
    // Starts at this Operation, so any nested inside it are not charged. A throw ends the walk
    // before the outer ones are counted.
    for (Operation* operation = this; operation; operation = operation->outer_) {
        operation->count_start();
        operation->count_bytes(bytes);
    }
}

void Operation::count_start() {
    // The count stays raised after the throw, which is how exhausted() later tells whose bound was
    // passed. With max_files_ at 3, the fourth file throws.
    if (++files_ > max_files_) too_much(std::to_string(max_files_) + " files");
}

void Operation::count_bytes(std::size_t bytes) {
    bytes_ += bytes;
    if (bytes_ > max_bytes_) too_much(std::to_string(max_bytes_ / (1024 * 1024)) + " MiB");
}

void Operation::too_much(const std::string& bound) const {
    throw RuntimeError(task_ + " stopped: " + what_ + " come to more than " + bound + ", far beyond any release.");
}

Response get(std::string_view url, std::size_t max_body_bytes) {
    const Clock::time_point now = Clock::now();
    Deadline deadline{};
    bool bounded = false;
    for (Operation* operation = current_operation; operation; operation = operation->outer_) {
        // Counted before the transfer, so a file beyond the bound is never requested.
        operation->count_start();
        // Zero stands for not read yet; afterwards the Operation keeps its value for all later
        // fetches.
        if (operation->timeout_seconds_ == 0) operation->timeout_seconds_ = settings::http_timeout_seconds();
        const Clock::time_point ends = operation->started_ + std::chrono::seconds(operation->timeout_seconds_);
        // The earliest end wins. If an outer Operation began 50 seconds ago and an inner one just
        // now, both with 60 seconds, the transfer gets the 10 seconds left to the outer one.
        if (!bounded || ends < deadline.at) deadline = {ends, operation->timeout_seconds_};
        bounded = true;
    }
    if (!bounded) {
        const long seconds = settings::http_timeout_seconds();
        deadline = {now + std::chrono::seconds(seconds), seconds};
    }
    Response response = Transfer(curl_library(), std::string(url), max_body_bytes, deadline).run();
    // The size is known only now, so a body that passes the byte bound has already been received;
    // the throw discards it.
    for (Operation* operation = current_operation; operation; operation = operation->outer_)
        operation->count_bytes(response.body.size());
    return response;
}

}  // namespace calyra::http
