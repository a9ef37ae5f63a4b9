/*
 * Splits a request target into path and query, looks up parameters and headers, and builds JSON
 * error bodies. read_target splits at '?', '&' and '=' before it decodes, so an encoded separator
 * such as "%26" stays part of its name or value.
 */
#include "serve/http_message.h"

#include <nlohmann/json.hpp>

namespace calyra::serve {

namespace {

// Returns -1 for any other character; decoded tests for it before combining digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hexadecimal digits stays as it is.
std::string decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, an 'A'. Both digits are skipped and the result is not
        // decoded again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += plus_is_space && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

}  // namespace

void read_target(std::string_view target, Request& request) {
    const auto question = target.find('?');
    request.path = decoded(target.substr(0, question), false);
    if (question == std::string_view::npos) return;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first '=' splits: "a=b=c" gives "a" the value "b=c". A name without '=' gets an
        // empty value.
        const auto equals = pair.find('=');
        // emplace leaves an existing entry alone; assigning would let the last duplicate win.
        request.query.emplace(decoded(pair.substr(0, equals), true),
                              equals == std::string_view::npos ? std::string() : decoded(pair.substr(equals + 1), true));
    }
}

// An absent parameter and an empty one look the same to the caller.
std::string Request::parameter(const std::string& name) const {
    auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

std::string Request::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

Response error_response(int status, const std::string& message) {
    // Replacement characters instead of a failure for a message that quotes
    // bytes of the request that are not UTF-8.
    return {status, "application/json",
            nlohmann::json{{"error", message}}.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n",
            {}};
}

}  // namespace calyra::serve
