#include "support/http.h"

#include <curl/curl.h>

#include <memory>

#include "support/errors.h"

namespace calyra::http {

namespace {

void ensure_global_init() {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!initialised) throw RuntimeError("The HTTP client could not be initialised.");
}

struct BodySink {
    std::string& body;
    std::size_t max_bytes;
};

// Returning less than was offered makes libcurl abort the transfer.
size_t append_to_body(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    if (sink->body.size() + size * count > sink->max_bytes) return 0;
    sink->body.append(data, size * count);
    return size * count;
}

}  // namespace

Response get(std::string_view url, std::size_t max_body_bytes) {
    ensure_global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw RuntimeError("The HTTP client could not be initialised.");

    const std::string address(url);
    Response response;
    char error_text[CURL_ERROR_SIZE] = "";
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    // Only web addresses: a redirect must never lead to file:// or other schemes.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // No overall time-out, but give up on a peer that stops answering.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Calyra");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_to_body);
    BodySink sink{response.body, max_body_bytes};
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = curl_easy_perform(handle);
    if (rc == CURLE_WRITE_ERROR)
        throw RuntimeError("Failed to fetch '" + address + "': the answer is larger than " +
                           std::to_string(max_body_bytes) + " bytes.");
    if (rc != CURLE_OK) {
        std::string reason = *error_text ? error_text : curl_easy_strerror(rc);
        throw RuntimeError("Failed to fetch '" + address + "': " + reason);
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    char* final_url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_url);
    response.final_url = final_url ? final_url : address;
    return response;
}

}  // namespace calyra::http
