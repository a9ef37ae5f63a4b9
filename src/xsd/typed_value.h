#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

#include "xsd/number_spelling.h"
#include "xsd/schema_model.h"

namespace calyra::xsd {

// A text or JSON value that does not fit its simple type. The message says
// why; the decoder and encoder add where.
class ValueMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JSON value of the text of a simple type: integers as JSON integers
// (beyond 64 bits as json_big_integer), decimal, float and double as
// numbers (INF, -INF and NaN included; a float or double written beyond the
// range of a double is INF, an xs:decimal there is refused), booleans as
// true/false, lists as arrays of their typed items, everything else as the
// text unchanged. With NumberSpelling::as_written, numbers that fit their
// type keep their spelling (surrounding white space dropped).
nlohmann::ordered_json decode_simple_value(std::string_view text, const SimpleType& type,
                                           NumberSpelling spelling = NumberSpelling::typed);

// The XML text of a JSON value under a simple type: the inverse of
// decode_simple_value. Doubles are written in their shortest round-trip form
// (fixed notation for xs:decimal, which has no exponent form). Throws
// ValueMismatch when the value's JSON kind does not fit the type.
// A kept spelling is written as it is (an exponent form under xs:decimal,
// which has none, in fixed notation). With NumberSpelling::as_written, a
// string that is a number of the type stands for that number as written.
std::string encode_simple_value(const nlohmann::ordered_json& value, const SimpleType& type,
                                NumberSpelling spelling = NumberSpelling::typed);

// What decode_simple_value makes of text of no known type: the text itself.
// Encoding an untyped value accepts strings, numbers and booleans.
std::string encode_untyped_value(const nlohmann::ordered_json& value);

// Name of a JSON value's kind for messages: "a string", "an object", ...
std::string json_kind(const nlohmann::ordered_json& value);

}  // namespace calyra::xsd
