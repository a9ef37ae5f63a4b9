#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra::serve {

// A request as the routes see it, whatever carried it: the HTTP server,
// a test, a fuzz target. Header names are lower case.
struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string body;

    // The query parameter, else the empty text.
    std::string parameter(const std::string& name) const;
    // The header (name in lower case), else the empty text.
    std::string header(const std::string& name) const;
};

// Fills the request's path and query from a request target
// ("/v1/validate?mode=all&name=a%20b.xml"): both percent-decoded, '+' in the
// query a space; of a parameter given twice, the first counts.
void read_target(std::string_view target, Request& request);

// What a route answers.
struct Response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A JSON error body {"error": message} with its status.
Response error_response(int status, const std::string& message);

}  // namespace calyra::serve
