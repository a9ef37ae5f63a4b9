/*
 * Decides whether a Host header names this server. The constructor and allows pass names through
 * the same normal_name, so a plain set lookup ignores case and a final dot; allows cuts off the
 * port first.
 */
#include "serve/host_allow_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace calyra::serve {

namespace {

// Lower case, without the brackets of an IPv6 literal or a final dot.
std::string normal_name(std::string_view name) {
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string out(name);
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_address_literal(const std::string& name) {
    // Sixteen bytes hold an IPv6 address, the larger of the two.
    unsigned char bytes[16];
    return inet_pton(AF_INET, name.c_str(), bytes) == 1 || inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

bool is_loopback_or_any(const std::string& host) {
    return host.starts_with("127.") || host == "::1" || host == "0.0.0.0" || host == "::" || host == "localhost";
}

// The name of "name", "name:port", "[v6]" or "[v6]:port".
std::string_view name_of(std::string_view header) {
    // With no closing bracket, npos + 1 wraps to 0 and the name is empty, which allows refuses.
    if (header.starts_with('[')) return header.substr(0, header.find(']') + 1);
    const auto colon = header.rfind(':');
    return colon == std::string_view::npos ? header : header.substr(0, colon);
}

}  // namespace

HostAllowList::HostAllowList(const std::string& listen_host, const std::vector<std::string>& names) {
    const std::string listening = normal_name(listen_host);
    names_.insert(listening);
    if (is_loopback_or_any(listening)) names_.insert("localhost");
    for (const auto& name : names) names_.insert(normal_name(name));
}

bool HostAllowList::allows(std::string_view host_header) const {
    const std::string name = normal_name(name_of(host_header));
    // Tested before the lookup, since an empty configured name would put "" into the set.
    if (name.empty()) return false;
    return names_.contains(name) || is_address_literal(name);
}

}  // namespace calyra::serve
