#include "support/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "calyra/errors.h"
#include "support/json_big_integer.h"
#include "support/json_number_text.h"
#include "support/keyed_hash.h"
#include "support/utf8.h"

namespace calyra {

namespace {

using Json = nlohmann::ordered_json;

bool has_integer_form(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// An integer number of any length: 64-bit when it fits, else its digits.
Json integer_number(std::string_view text) {
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc()) return Json(value);
    if (text.front() != '-') {
        std::uint64_t unsigned_value = 0;
        result = std::from_chars(text.data(), text.data() + text.size(), unsigned_value);
        if (result.ec == std::errc()) return Json(unsigned_value);
    }
    return json_big_integer(text);
}

// Correctly rounded. Beyond the range of a double, the result is what
// rounding to nearest gives there: an infinity or a (signed) zero.
double double_number(std::string_view text) {
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then; strtod tells which end was passed.
        double bound = std::strtod(std::string(text).c_str(), nullptr);
        return std::isinf(bound) ? bound : std::copysign(0.0, bound);
    }
    return value;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a JSON number that starts at `begin` ends, when the text there is
// one; `begin` otherwise.
std::size_t number_end(std::string_view text, std::size_t begin) {
    std::size_t at = begin;
    auto digits = [&] {
        std::size_t start = at;
        while (at < text.size() && is_digit(text[at])) ++at;
        return at - start;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (digits() == 0)
        return begin;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0) return begin;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return begin;
    }
    return at;
}

// RapidJSON's number scanner refuses numbers that a double cannot hold
// (some 308 integer digits, an exponent beyond 308) even when it hands
// numbers over as text. Before parsing, every number with more than 300
// integer digits or an exponent of three digits and more is swapped for a
// "0" padded with spaces, which keeps all offsets; its text is looked up
// again when the reader meets that "0".
class LongNumbers {
public:
    void swap_out(std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            char c = text[at];
            if (c == '"') {
                at = string_end(text, at);
            } else if (c == '-' || is_digit(c)) {
                std::size_t end = number_end(text, at);
                if (end == at) {  // -Infinity, or no number: the reader sees to it
                    ++at;
                    continue;
                }
                if (is_long(std::string_view(text).substr(at, end - at))) {
                    texts_.emplace(at, text.substr(at, end - at));
                    text.replace(at, end - at, end - at, ' ');
                    text[at] = '0';
                }
                at = end;
            } else {
                ++at;
            }
        }
    }

    // The number's own text for what the reader met at `offset`.
    std::string_view text_at(std::size_t offset, std::string_view met) const {
        auto found = texts_.find(offset);
        return found == texts_.end() ? met : std::string_view(found->second);
    }

private:
    static bool is_long(std::string_view number) {
        std::size_t integer_digits = number.find_first_of(".eE");
        if (integer_digits == std::string_view::npos) integer_digits = number.size();
        if (integer_digits > 300) return true;
        std::size_t e = number.find_first_of("eE");
        if (e == std::string_view::npos) return false;
        std::string_view exponent = number.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
        exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
        return exponent.size() >= 3;
    }

    // Just past the closing quote of the string that opens at `at`, or the
    // end of the text.
    static std::size_t string_end(std::string_view text, std::size_t at) {
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"')
                return at + 1;
        }
        return text.size();
    }

    std::unordered_map<std::size_t, std::string> texts_;
};

// The number text as the reader passes it on: JSON number syntax, or
// NaN, Infinity and -Infinity.
Json number(std::string_view text, bool keep_spelling) {
    if (text == "NaN" || text == "-NaN") return Json(std::numeric_limits<double>::quiet_NaN());
    if (text == "Infinity") return Json(std::numeric_limits<double>::infinity());
    if (text == "-Infinity") return Json(-std::numeric_limits<double>::infinity());
    if (keep_spelling) return json_number_text(text);
    if (has_integer_form(text)) return integer_number(text);
    return Json(double_number(text));
}

// Receives RapidJSON's SAX events and builds the tree. The stack holds the
// open containers; a value lands in the innermost one under the last key.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    // `text` is the text being parsed in place, after `long_numbers` swapped its numbers out.
    TreeBuilder(const char* text, const LongNumbers& long_numbers, bool keep_number_spelling)
        : text_(text), long_numbers_(long_numbers), keep_number_spelling_(keep_number_spelling) {}

    bool Null() { return add(Json()); }
    bool Bool(bool value) { return add(Json(value)); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        auto offset = static_cast<std::size_t>(text - text_);
        return add(number(long_numbers_.text_at(offset, std::string_view(text, length)), keep_number_spelling_));
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!checked_text(text, length)) return false;
        return add(Json(std::string(text, length)));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!checked_text(text, length)) return false;
        key_.assign(text, length);
        if (!open_.back().keys.insert(key_).second) {
            std::string path = path_text();
            reason_ = (path.empty() ? "The top-level object" : "The object '" + path + "'") + " holds the key '" +
                      key_ + "' twice.";
            return false;
        }
        return true;
    }
    bool StartObject() { return open(Json::object()); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    Json take_root() { return std::move(root_); }
    const std::string& reason() const { return reason_; }

private:
    // An open container and how it was reached from its parent.
    struct OpenContainer {
        Json* value;
        std::string step;                    // "/key" or "[index]"; empty for the root
        TextSet keys;  // of an object, to find repeated keys
    };

    // RapidJSON lets an escaped lone low surrogate (\udc00) through as an
    // encoded surrogate; such text cannot be written out again.
    bool checked_text(const char* text, rapidjson::SizeType length) {
        if (utf8::is_valid(std::string_view(text, length))) return true;
        reason_ = "A string holds an unpaired UTF-16 surrogate.";
        return false;
    }

    // Where the next value goes: "/key" in an object, "[index]" in an array.
    std::string next_step() const {
        if (open_.empty()) return "";
        const Json& container = *open_.back().value;
        if (container.is_array()) return "[" + std::to_string(container.size()) + "]";
        return "/" + key_;
    }

    // Members are appended without the tree's own key search, which is
    // linear per insertion; Key() has already refused repeated keys.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back().value;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        auto& members = container.get_ref<Json::object_t&>();
        members.emplace_back(key_, std::move(value));
        return &members.back().second;
    }
    bool add(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        if (open_.size() >= static_cast<std::size_t>(max_json_depth)) {
            reason_ = "The JSON text is nested deeper than " + std::to_string(max_json_depth) + " levels.";
            return false;
        }
        std::string step = next_step();
        open_.push_back({place(std::move(container)), std::move(step), {}});
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    // The key path of the innermost open container: "a/b[0]/c".
    std::string path_text() const {
        std::string path;
        for (const auto& container : open_) path += container.step;
        if (!path.empty() && path.front() == '/') path.erase(0, 1);
        return path;
    }

    const char* text_;
    const LongNumbers& long_numbers_;
    bool keep_number_spelling_;
    Json root_;
    std::vector<OpenContainer> open_;
    std::string key_;
    std::string reason_;
};

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

TextPosition position_of(std::string_view text, std::size_t offset) {
    TextPosition position;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

[[noreturn]] void refuse(std::string_view text, std::size_t offset, const std::string& reason) {
    auto position = position_of(text, offset);
    throw ValueError("Invalid JSON at line " + std::to_string(position.line) + ", column " +
                     std::to_string(position.column) + ": " + reason);
}

}  // namespace

Json read_json(std::string_view text, bool keep_number_spelling) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    // The reader takes a NUL for the end of the text.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) refuse(text, nul, "The text holds a NUL byte.");

    // Parsing in place, recursively and with numbers as their text keeps
    // RapidJSON off its internal stack, whose first use offsets a null
    // pointer, and hands every number over for a correctly rounded reading.
    // The builder bounds the nesting, and with it the recursion.
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
    std::string buffer(text);
    LongNumbers long_numbers;
    long_numbers.swap_out(buffer);
    // Checking a UTF-8 sequence takes its continuation bytes without looking
    // for the end, so a lead byte at the very end would read past the text:
    // NULs behind it end every such sequence as the invalid one it is.
    buffer.append(4, '\0');
    rapidjson::InsituStringStream stream(buffer.data());
    rapidjson::Reader reader;
    TreeBuilder builder(buffer.data(), long_numbers, keep_number_spelling);
    rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (!result)
        refuse(text, result.Offset(),
               builder.reason().empty() ? rapidjson::GetParseError_En(result.Code()) : builder.reason());
    return builder.take_root();
}

}  // namespace calyra
