#pragma once

// Internal to src/xsd: the small glue every Xerces-facing file needs.

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

namespace calyra::xsd::detail {

using XercesString = std::basic_string<XMLCh>;

// UTF-16 (as Xerces hands it out) to UTF-8; null gives the empty text.
std::string utf8(const XMLCh* text);
std::string utf8(const XMLCh* text, std::size_t length);

// UTF-8 to the UTF-16 Xerces expects; invalid bytes become U+FFFD.
XercesString xerces_text(std::string_view text);

}  // namespace calyra::xsd::detail
