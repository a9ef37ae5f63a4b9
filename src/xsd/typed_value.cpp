/*
 * Converts single values between XML text and JSON, in both directions, as a simple type directs.
 * Text of a list type is cut at white space and each piece decoded alone; encoding joins the
 * pieces again with single spaces. Below that, one decoder and one encoder branch on the value
 * category, and every misfit leaves as a ValueMismatch. Numbers that a plain JSON number would
 * alter, through width or spelling, travel as special JSON values that the encoder looks for
 * before it treats a value as a double. Nothing is shared between calls.
 */
#include "xsd/typed_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "support/json_big_integer.h"
#include "support/json_number_text.h"
#include "support/number_text.h"

namespace calyra::xsd {

namespace {

using Json = nlohmann::ordered_json;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into the caller's text, so it must not outlive it. Text of white space
// alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

// Empty text counts as no digits, which is what refuses "" and a lone sign in decode_integer.
bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

Json decode_integer(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) throw ValueMismatch("is not an integer");
    // from_chars reads a minus but no plus, so the sign was taken off first and only the minus is
    // put back. A failure here can only mean overflow, since the digits are already checked, and
    // falls through to the big integer below.
    if (negative) {
        std::int64_t value = 0;
        std::string signed_text = "-" + std::string(digits);
        auto result = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
        if (result.ec == std::errc()) return Json(value);
    } else {
        std::uint64_t value = 0;
        auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc()) {
            // Whatever fits is stored as signed, so the unsigned JSON type appears only above the
            // signed range: 9223372036854775807 is signed, 9223372036854775808 unsigned.
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Json(static_cast<std::int64_t>(value));
            return Json(value);
        }
    }
    // Beyond 64 bits: every digit kept, in the form of a JSON number.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Leading zeros are gone by now, as JSON numbers allow none: "-0018446744073709551616" becomes
    // "-18446744073709551616".
    return json_big_integer((negative ? "-" : "") + std::string(digits));
}

// xs:decimal has no exponent and no special values; float and double have both.
Json decode_number(std::string_view text, bool decimal_only) {
    // The special names match by exact case. Under xs:decimal they fall through and are refused
    // below for holding no digit.
    if (!decimal_only) {
        if (text == "INF" || text == "+INF") return Json(std::numeric_limits<double>::infinity());
        if (text == "-INF") return Json(-std::numeric_limits<double>::infinity());
        if (text == "NaN") return Json(std::numeric_limits<double>::quiet_NaN());
    }
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    // The character check comes before from_chars because that would also accept "inf" and "nan"
    // in any case, and an exponent under xs:decimal.
    auto allowed = decimal_only ? "0123456789.-" : "0123456789.-eE+";
    bool has_digit = body.find_first_of("0123456789") != std::string_view::npos;
    if (!has_digit || body.find_first_not_of(allowed) != std::string_view::npos)
        throw ValueMismatch("is not a number");
    double value = 0;
    auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    // Allowed characters may still be badly arranged: "1.2.3" stops after "1.2" and "1e" after
    // "1", so both are refused. An out-of-range result also sets the end pointer, so this test
    // holds for it too.
    bool read_all = result.ptr == body.data() + body.size();
    if (!read_all || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
        throw ValueMismatch("is not a number");
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched. A tiny value is zero. A huge
        // one is INF for float and double, whose lexical mapping rounds a
        // literal beyond the largest finite magnitude to infinity (XML
        // Schema 1.1 Part 2, 3.3.4 and 3.3.5), as validation reads it too;
        // xs:decimal has no infinity, and a JSON number cannot hold its value.
        value = std::strtod(std::string(body).c_str(), nullptr);
        // Only overflow is refused. An xs:decimal too small for a double passes as strtod returns
        // it.
        if (decimal_only && std::isinf(value)) throw ValueMismatch("lies beyond the range of a double");
    }
    return Json(value);
}

Json decode_boolean(std::string_view text) {
    if (text == "true" || text == "1") return Json(true);
    if (text == "false" || text == "0") return Json(false);
    throw ValueMismatch("is not a boolean");
}

// The spelling of a number that has been read as one.
Json kept_spelling(std::string_view text) {
    // Spellings that is_json_number_text refuses are kept as a JSON string; encoding with
    // as_written recognises such strings again through number_spelled_as_string.
    if (is_json_number_text(text)) return json_number_text(text);
    return Json(std::string(text));
}

Json decode_item(std::string_view text, ValueCategory category, const std::string& builtin, NumberSpelling spelling) {
    const bool keep = spelling == NumberSpelling::as_written;
    switch (category) {
        case ValueCategory::integer: {
            // Decoded even when the spelling is kept, since decoding is the check: "12x" must
            // throw here before its text could be returned.
            Json value = decode_integer(trimmed(text));
            return keep ? kept_spelling(trimmed(text)) : value;
        }
        case ValueCategory::decimal: {
            Json value = decode_number(trimmed(text), builtin == "decimal");
            return keep ? kept_spelling(trimmed(text)) : value;
        }
        case ValueCategory::boolean: return decode_boolean(trimmed(text));
        case ValueCategory::list:
        case ValueCategory::string: break;
    }
    // Unlike numbers and booleans, strings keep their surrounding white space.
    return Json(std::string(text));
}

// Shortest round-trip digits in fixed notation, as xs:decimal needs.
std::string fixed_decimal_text(double value) {
    // The value must be finite, because the steps below rely on finding an exponent. The shortest
    // scientific form has at most 17 significant digits, so 64 bytes are ample.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    auto e = scientific.find('e');
    int exponent = std::stoi(std::string(scientific.substr(e + 1)));
    std::string_view mantissa = scientific.substr(0, e);
    std::string sign;
    if (mantissa.front() == '-') sign = "-", mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // 0.00125 arrives as 1.25e-03: exponent -3 gives two zeros after the point, then the digits
    // "125".
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    auto integer_length = static_cast<std::size_t>(exponent) + 1;
    // 1500 arrives as 1.5e+03: the digits "15" are padded to four places, giving "1500.0". Zero
    // becomes "0.0".
    if (digits.size() <= integer_length) return sign + digits + std::string(integer_length - digits.size(), '0') + ".0";
    // 12.5 arrives as 1.25e+01, so the point goes after two digits.
    return sign + digits.substr(0, integer_length) + "." + digits.substr(integer_length);
}

std::string encode_number(const Json& value, const std::string& builtin) {
    if (value.is_number_integer()) return value.dump();  // signed and unsigned alike
    if (auto text = json_number_text_of(value)) {
        // Only an exponent form passes through a double, turning "1.5e3" into "1500.0". A spelling
        // such as "1.50" is returned whole, with its last zero.
        if (builtin == "decimal" && text->find_first_of("eE") != std::string::npos)
            return fixed_decimal_text(std::strtod(text->c_str(), nullptr));
        return *text;
    }
    // Tested before the float check, so wide integers are written digit for digit rather than
    // rounded to a double.
    if (auto digits = json_big_integer_digits(value)) return *digits;
    if (!value.is_number_float()) throw ValueMismatch("must be a number, not " + json_kind(value));
    double number = value.get<double>();
    if (builtin == "decimal") {
        if (!std::isfinite(number)) throw ValueMismatch("must be a finite number");
        return fixed_decimal_text(number);
    }
    // These are the XML Schema names that decode_number reads back.
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "INF" : "-INF";
    return shortest_number_text(number);
}

std::string encode_integer(const Json& value) {
    // A JSON float is no integer even when whole: 3.0 reaches the throw at the end.
    if (value.is_number_integer()) return value.dump();
    if (auto text = json_number_text_of(value)) return *text;
    if (auto digits = json_big_integer_digits(value)) return *digits;
    // Files of earlier versions hold integers beyond 64 bits as text.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::string_view digits = trimmed(text);
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
        // Only the check ignores white space and sign; the text is returned as it was stored.
        if (all_digits(digits)) return text;
    }
    throw ValueMismatch("must be an integer, not " + json_kind(value));
}

// A string that spells a number of the type, kept as it is.
std::optional<std::string> number_spelled_as_string(const Json& value, ValueCategory category,
                                                    const std::string& builtin) {
    // The trial decoding serves only as a test and its result is dropped. A mismatch means "not a
    // number" here, not an error, so the caller goes on to the ordinary encoder, which words the
    // message.
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    try {
        decode_item(text, category, builtin, NumberSpelling::typed);
    } catch (const ValueMismatch&) {
        return std::nullopt;
    }
    return text;
}

std::string encode_item(const Json& value, ValueCategory category, const std::string& builtin,
                        NumberSpelling spelling) {
    // Booleans are left out, so the string "true" is refused under a boolean type with either
    // spelling.
    if (spelling == NumberSpelling::as_written &&
        (category == ValueCategory::integer || category == ValueCategory::decimal))
        if (auto text = number_spelled_as_string(value, category, builtin)) return *text;
    switch (category) {
        case ValueCategory::integer: return encode_integer(value);
        case ValueCategory::decimal: return encode_number(value, builtin);
        case ValueCategory::boolean:
            if (!value.is_boolean()) throw ValueMismatch("must be true or false, not " + json_kind(value));
            return value.get<bool>() ? "true" : "false";
        case ValueCategory::list:
        case ValueCategory::string: break;
    }
    if (!value.is_string()) throw ValueMismatch("must be a string, not " + json_kind(value));
    return value.get<std::string>();
}

}  // namespace

// For a list, `builtin` describes the items. Empty or blank text gives an empty array, and " 1  2
// " under an integer item type gives [1, 2].
Json decode_simple_value(std::string_view text, const SimpleType& type, NumberSpelling spelling) {
    if (type.category != ValueCategory::list) return decode_item(text, type.category, type.builtin, spelling);
    Json items = Json::array();
    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && is_xml_space(text[position])) ++position;
        std::size_t end = position;
        while (end < text.size() && !is_xml_space(text[end])) ++end;
        // After trailing white space both positions stand at the end of the text, and this test
        // keeps an empty item from being added.
        if (end > position)
            items.push_back(
                decode_item(text.substr(position, end - position), type.item_category, type.builtin, spelling));
        position = end;
    }
    return items;
}

std::string encode_simple_value(const Json& value, const SimpleType& type, NumberSpelling spelling) {
    if (type.category != ValueCategory::list) return encode_item(value, type.category, type.builtin, spelling);
    // A single value is not taken as a list of one.
    if (!value.is_array()) throw ValueMismatch("must be an array, not " + json_kind(value));
    std::string text;
    for (const auto& item : value) {
        // Checked here so that the message speaks of the list's contents rather than of the item
        // type.
        if (item.is_array() || item.is_object()) throw ValueMismatch("must hold single values, not " + json_kind(item));
        if (!text.empty()) text += ' ';
        text += encode_item(item, type.item_category, type.builtin, spelling);
    }
    return text;
}

std::string encode_untyped_value(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_integer()) return value.dump();
    // Passing "double" selects the shortest form and allows INF and NaN, which "decimal" would
    // refuse. Wide integers and kept spellings are binary JSON values, hence the second test;
    // other binary data is refused inside encode_number.
    if (value.is_number_float() || value.is_binary()) return encode_number(value, "double");
    throw ValueMismatch("must be a single value, not " + json_kind(value));
}

std::string json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::binary:
            // Special numbers are named as what they stand for, so a message calls a wide integer
            // "an integer" just like a narrow one.
            if (json_big_integer_digits(value)) return "an integer";
            if (json_number_text_of(value)) return "a number";
            return "binary data";
        case Json::value_t::number_float: return "a number";
        default: return "null";
    }
}

}  // namespace calyra::xsd
