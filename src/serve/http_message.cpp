#include "serve/http_message.h"

#include <nlohmann/json.hpp>

namespace calyra::serve {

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
