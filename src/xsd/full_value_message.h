#pragma once

// Internal to src/xsd: the processor writes its messages into buffers of
// about 2,000 characters, so a message about a long value ends inside the
// value and loses what follows it (the facet it broke). This writes such a
// message again in full.

#include <optional>
#include <string>

#include "xsd/xerces_support.h"

namespace XERCES_CPP_NAMESPACE {
class DatatypeValidator;
}

namespace calyra::xsd::detail {

// The message the processor gives for `content` (the text of an element of
// type `type`, as written) against `type`, whatever its length; nothing when
// the value is valid or the message cannot be told.
std::optional<std::string> full_value_message(XERCES_CPP_NAMESPACE::DatatypeValidator& type,
                                              const XercesString& content);

}  // namespace calyra::xsd::detail
