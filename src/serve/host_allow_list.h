#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::serve {

// The Host header values the server answers. A web page elsewhere can make
// a browser send requests to this server under a name of its own that
// resolves here (DNS rebinding); such names are refused. Allowed are the
// listening address, any address literal (which no DNS answer can rebind),
// "localhost" when the server listens on a loopback or every address, and
// the names given with --host. Ports are not compared.
class HostAllowList {
public:
    HostAllowList(const std::string& listen_host, const std::vector<std::string>& names);

    bool allows(std::string_view host_header) const;

private:
    std::set<std::string, std::less<>> names_;
};

}  // namespace calyra::serve
