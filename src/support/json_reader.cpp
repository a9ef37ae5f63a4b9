#include "support/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <string>
#include <vector>

#include "support/errors.h"
#include "support/utf8.h"

namespace calyra {

namespace {

using Json = nlohmann::ordered_json;

// Receives RapidJSON's SAX events and builds the tree. The stack holds the
// open containers; a value lands in the innermost one under the last key.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    bool Null() { return add(Json()); }
    bool Bool(bool value) { return add(Json(value)); }
    bool Int(int value) { return add(Json(static_cast<std::int64_t>(value))); }
    bool Uint(unsigned value) { return add(Json(static_cast<std::int64_t>(value))); }
    bool Int64(std::int64_t value) { return add(Json(value)); }
    bool Uint64(std::uint64_t value) {
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) return add(Json(static_cast<std::int64_t>(value)));
        return add(Json(value));
    }
    bool Double(double value) { return add(Json(value)); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!checked_text(text, length)) return false;
        return add(Json(std::string(text, length)));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!checked_text(text, length)) return false;
        key_.assign(text, length);
        return true;
    }
    bool StartObject() { return open(Json::object()); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    Json take_root() { return std::move(root_); }
    const std::string& reason() const { return reason_; }

private:
    // RapidJSON lets an escaped lone low surrogate (\udc00) through as an
    // encoded surrogate; such text cannot be written out again.
    bool checked_text(const char* text, rapidjson::SizeType length) {
        if (utf8::is_valid(std::string_view(text, length))) return true;
        reason_ = "A string holds an unpaired UTF-16 surrogate.";
        return false;
    }

    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& slot = container[key_];
        slot = std::move(value);
        return &slot;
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
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Json*> open_;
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

}  // namespace

Json read_json(std::string_view text) {
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag |
                               rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    TreeBuilder builder;
    rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (!result) {
        std::string reason = builder.reason().empty() ? rapidjson::GetParseError_En(result.Code()) : builder.reason();
        auto position = position_of(text, result.Offset());
        throw ValueError("Invalid JSON at line " + std::to_string(position.line) + ", column " +
                         std::to_string(position.column) + ": " + reason);
    }
    return builder.take_root();
}

}  // namespace calyra
