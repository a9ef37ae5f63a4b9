#pragma once

// Internal to src/xsd: the processor writes its messages into buffers of
// about 2,000 characters, so a message about a long value ends inside the
// value and loses what follows it (the facet it broke). This finds the
// reason again in full.

#include <optional>
#include <string>

#include "xsd/validity_messages.h"
#include "xsd/xerces_support.h"

namespace XERCES_CPP_NAMESPACE {
class DatatypeValidator;
}

namespace calyra::xsd::detail {

// The reason the processor has for refusing `content` (the text of an
// element of type `type`, as written), whatever its length; nothing when the
// value is valid or the reason cannot be told.
std::optional<Reason> full_value_reason(XERCES_CPP_NAMESPACE::DatatypeValidator& type, const XercesString& content);

}  // namespace calyra::xsd::detail
