// libFuzzer target: any request to the service (method, route, query and
// body from the fuzzed bytes) gets an answer with a status, never a crash, a
// hang or unbounded memory. The first line is "METHOD PATH?QUERY", the rest
// the body; the release comes from the offline cache the fuzz script lays
// out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calyra/cache.h"
#include "serve/service.h"
#include "support/diagnostics.h"

namespace {

// "a=1&b=2" into the query map; a name without '=' has the empty value.
void add_query(std::string_view text, calyra::serve::Request& request) {
    while (!text.empty()) {
        std::string_view pair = text.substr(0, text.find('&'));
        text.remove_prefix(std::min(text.size(), pair.size() + 1));
        auto equals = pair.find('=');
        request.query.emplace(std::string(pair.substr(0, equals)),
                              equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1)));
    }
}

calyra::serve::Request request_of(std::string_view bytes) {
    calyra::serve::Request request;
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    request.body = std::string(bytes.substr(std::min(bytes.size(), line.size() + 1)));
    auto space = line.find(' ');
    request.method = std::string(line.substr(0, space));
    std::string_view target = space == std::string_view::npos ? "/" : line.substr(space + 1);
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) add_query(target.substr(question + 1), request);
    return request;
}

calyra::serve::Service& service() {
    static calyra::serve::Service service{[] {
        setenv("CALYRA_SCHEMA_LOCATIONS", "none", 1);
        calyra::prepare_cache_dir();
        calyra::serve::ServiceSettings settings;
        settings.max_body_bytes = 1'000'000;
        return settings;
    }()};
    return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calyra::diagnostics::Capture capture;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    calyra::serve::Response response = service().handle(request_of(bytes));
    if (response.status < 200 || response.status > 599) std::abort();
    return 0;
}
