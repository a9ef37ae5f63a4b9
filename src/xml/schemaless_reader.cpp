#include "xml/schemaless_reader.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calyra/errors.h"
#include "support/keyed_hash.h"
#include "support/text.h"
#include "support/utf8.h"
#include "xml/not_well_formed.h"
#include "xml/start_tag_locator.h"
#include "xml/xerces_reading.h"
#include "xml/xmlch_text.h"

namespace calyra::xml {

namespace {

using Json = nlohmann::ordered_json;
using namespace xercesc;

// "xmlns" or "xmlns:" followed by anything.
bool is_namespace_declaration(const XMLCh* name) {
    static constexpr char16_t XMLNS[] = u"xmlns";
    for (std::size_t i = 0; i < 5; ++i)
        if (name[i] != XMLNS[i]) return false;
    return name[5] == 0 || name[5] == u':';
}

bool is_white_space(const XMLCh* chars, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (chars[i] != u' ' && chars[i] != u'\t' && chars[i] != u'\n' && chars[i] != u'\r') return false;
    return true;
}

// The entries of an element being read. Kept apart from the finished
// mapping type, whose entries have const keys and are therefore copied, not
// moved, each time its storage grows. Past a few entries, names are looked
// up through an index, so that many distinct children cost linear time.
class Entries {
public:
    using Entry = std::pair<std::string, Json>;

    void add_attribute(std::string name, std::string value) { add_entry(std::move(name), Json(std::move(value))); }

    // Adds a decoded child under its name; a second child of the same name
    // turns the entry into a list. Element values are never lists
    // themselves, so a list found here is always one made by this function.
    void add_child(std::string&& name, Json&& value) {
        Json* found = find(name);
        if (!found) {
            add_entry(std::move(name), std::move(value));
        } else if (found->is_array()) {
            found->push_back(std::move(value));
        } else {
            Json list = Json::array();
            list.push_back(std::move(*found));
            list.push_back(std::move(value));
            *found = std::move(list);
        }
    }

    void add_entry(std::string name, Json value) {
        if (!index_.empty() || entries_.size() >= INDEXED_FROM) {
            if (index_.empty())
                for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
            index_.emplace(name, entries_.size());
        }
        entries_.emplace_back(std::move(name), std::move(value));
    }

    bool empty() const { return entries_.empty(); }
    std::vector<Entry>& items() { return entries_; }

private:
    static constexpr std::size_t INDEXED_FROM = 16;

    Json* find(const std::string& name) {
        if (!index_.empty()) {
            auto found = index_.find(name);
            return found == index_.end() ? nullptr : &entries_[found->second].second;
        }
        // Repeated children usually follow one another: look from the back.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->first == name) return &it->second;
        return nullptr;
    }

    std::vector<Entry> entries_;
    TextMap<std::size_t> index_;
};

// Builds the tree while Xerces reports the document. Each open element is a
// frame; its value is settled and handed to the parent when it ends.
class TreeBuilder : public DefaultHandler {
public:
    // With `positions`, records where each element of `text` starts.
    TreeBuilder(std::string_view text, ElementPositions* positions) : positions_(positions) {
        if (positions_) tags_.emplace(text);
    }

    Json take_result() { return std::move(result_); }

    void setDocumentLocator(const Locator* const locator) override { locator_ = locator; }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes& attributes) override {
        xerces::check_nesting(frames_.size(), locator_);
        Frame frame{to_utf8(qname), {}, {}, ElementPositions::NO_PARENT};
        if (positions_) frame.node = record_position(frame.name);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const XMLCh* name = attributes.getQName(i);
            if (is_namespace_declaration(name)) continue;
            std::string key = "@";
            append_utf8(key, name, std::char_traits<XMLCh>::length(name));
            frame.entries.add_attribute(std::move(key), to_utf8(attributes.getValue(i)));
        }
        frames_.push_back(std::move(frame));
    }

    // White space before an element's first character data is trimmed off
    // when it is settled, so runs of it (the indentation around children)
    // are not kept until then.
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (frames_.empty()) return;
        std::string& text = frames_.back().text;
        if (text.empty() && is_white_space(chars, length)) return;
        append_utf8(text, chars, length);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        Json value = settle(frame);
        if (frames_.empty()) {
            result_ = Json::object();
            result_.get_ref<Json::object_t&>().emplace(std::move(frame.name), std::move(value));
        } else {
            Frame& parent = frames_.back();
            parent.entries.add_child(std::move(frame.name), std::move(value));
        }
    }

private:
    struct Frame {
        std::string name;
        Entries entries;  // attributes, then children
        std::string text;
        std::uint32_t node;  // in positions_, when they are recorded
    };

    std::uint32_t record_position(const std::string& name) {
        auto parent = frames_.empty() ? ElementPositions::NO_PARENT : frames_.back().node;
        auto start = tags_->start_of_tag(locator_->getLineNumber(), locator_->getColumnNumber());
        return positions_->add(parent, name, start);
    }

    static Json settle(Frame& frame) {
        std::string& text = frame.text;
        text.erase(text.find_last_not_of(ASCII_WHITE_SPACE) + 1);
        text.erase(0, std::min(text.size(), text.find_first_not_of(ASCII_WHITE_SPACE)));
        if (frame.entries.empty()) return text.empty() ? Json() : Json(std::move(text));
        if (!text.empty()) frame.entries.add_entry(CHARACTER_DATA_KEY, Json(std::move(text)));
        Json value = Json::object();
        auto& mapping = value.get_ref<Json::object_t&>();
        mapping.reserve(frame.entries.items().size());
        // Keys are distinct already; the mapping's own emplace would search.
        for (auto& [key, entry] : frame.entries.items()) mapping.emplace_back(std::move(key), std::move(entry));
        return value;
    }

    ElementPositions* positions_;
    std::optional<StartTagLocator> tags_;
    const Locator* locator_ = nullptr;
    std::vector<Frame> frames_;
    Json result_;
};

// Line and column (both from 1, columns in characters) of a byte offset.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if (!utf8::is_continuation(text[i])) {
            ++column;
        }
    }
    return {line, column};
}

}  // namespace

Json read_schemaless(std::string_view xml_text, ElementPositions* positions) {
    if (auto bad = utf8::find_invalid(xml_text); bad != std::string_view::npos) {
        auto [line, column] = line_and_column(xml_text, bad);
        throw NotWellFormed(line, column, "the text is not valid UTF-8");
    }
    // Names are kept as written, so prefixes are neither resolved nor checked.
    auto reader = xerces::make_reader(xerces::ReaderKind::names_as_written);
    TreeBuilder builder(xml_text, positions);
    reader->setContentHandler(&builder);
    xerces::read(*reader, xml_text);
    return builder.take_result();
}

}  // namespace calyra::xml
