#pragma once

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
// connection not made within 15 seconds and a transfer that outlasts the
// deadline of settings::http_timeout_seconds() throw (RuntimeError naming
// the address). When standard error is a terminal, the transfer shows one
// progress line there. libcurl is loaded on the first call; a system
// without it gets a RuntimeError saying so.
Response get(std::string_view url, std::size_t max_body_bytes = MAX_BODY_BYTES);

}  // namespace calyra::http
