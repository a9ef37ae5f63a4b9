#pragma once

#include <string_view>

namespace calyra::serve {

// The web page served at "/": one HTML file with its style and script
// inline, no external resources.
std::string_view page_html();

// The OpenAPI 3 description of the API, served at "/openapi.json".
std::string_view openapi_json();

}  // namespace calyra::serve
