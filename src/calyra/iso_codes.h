#pragma once

#include <string_view>

namespace calyra {

// Whether `code` is one of the 249 officially assigned ISO 3166-1 alpha-2
// country codes ("DE", "US"). Reserved and user-assigned codes ("EU", "XK",
// "XX") are not; neither is any text but two capital letters.
bool is_iso3166_alpha2(std::string_view code);

// Whether `code` is one of the ISO 639-1 two-letter language codes ("de",
// "en"). Withdrawn codes ("iw", "in", "ji", "jw", "mo", "sh") are not.
bool is_iso639_1(std::string_view code);

}  // namespace calyra
