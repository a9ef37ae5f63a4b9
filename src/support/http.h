#pragma once

#include <string>
#include <string_view>

namespace calyra::http {

struct Response {
    long status = 0;
    std::string final_url;  // the address after all redirects
    std::string body;
};

// GET of an http(s) address, following redirects. Honours the usual proxy
// variables (http_proxy, https_proxy, no_proxy). Any status is returned as
// it came; only transport failures throw (RuntimeError naming the address).
Response get(std::string_view url);

}  // namespace calyra::http
