#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace calyra::testing {

// "http://127.0.0.1:<port>" of a port where nothing listens: bound once to
// find a free one, then let go, so that connecting is refused at once.
inline std::string closed_loopback_address() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// While it lives, every http and https request of this process goes to a
// proxy where nothing listens: the network is unreachable, at once.
class NoNetwork {
public:
    NoNetwork() = default;

    // The same, as environment entries for a program the test runs.
    std::vector<std::string> environment() const {
        return {"http_proxy=" + proxy_, "https_proxy=" + proxy_, "no_proxy=", "NO_PROXY="};
    }

private:
    std::string proxy_ = closed_loopback_address();
    ScopedEnv http_{"http_proxy", proxy_};
    ScopedEnv https_{"https_proxy", proxy_};
    ScopedEnv no_proxy_{"no_proxy", ""};
    ScopedEnv no_proxy_upper_{"NO_PROXY", ""};
};

}  // namespace calyra::testing
