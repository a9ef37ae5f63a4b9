/*
 * Turns the XML text of a certificate into flat data: one record per quantity, plus path and value
 * pairs for the administrative part. read_certificate_data hands a DataVisitor to the subtree
 * reader; the visitor chooses the elements it wants and gets each as a tree, which either flatten
 * or QuantityReader works through. Both walk with an explicit stack instead of recursion, so deep
 * nesting does not use up the call stack. Numbers stay text throughout, in space-separated lists
 * that list_items and ListCursor later split by the same whitespace rule.
 */
#include "calyra/certificate_data.h"

#include "xml/subtree_reader.h"

namespace calyra {

namespace {

const std::string DCC_NAMESPACE = "https://ptb.de/dcc";
const std::string XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";

// Just the four characters XML counts as white space; unlike std::isspace it ignores the locale
// and keeps vertical tabs and form feeds as content.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result points into the caller's text. For blank text it is an empty view at the end of that
// text, an offset append_item can still compute with.
std::string_view trimmed_view(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string trimmed(std::string_view text) { return std::string(trimmed_view(text)); }

// Appends the trimmed text to a space-separated list. The first item is
// moved, not copied: a single list may hold most of a large certificate.
void append_item(std::string& list, std::string& text) {
    if (list.empty()) {
        const std::string_view item = trimmed_view(text);
        if (item.size() != text.size()) {
            // Offset and length are taken before erasing, because the view no longer holds once
            // the string changes. For "  1 2 \n" they are 2 and 3: cutting the tail from 5 and
            // then the first 2 characters leaves "1 2". Blank text ends up empty, so the list
            // stays empty.
            const std::size_t start = static_cast<std::size_t>(item.data() - text.data());
            const std::size_t length = item.size();
            text.erase(start + length);
            text.erase(0, start);
        }
        list = std::move(text);
        return;
    }
    const std::string_view item = trimmed_view(text);
    if (item.empty()) return;
    list += ' ';
    list += item;
}

// An absent attribute and an empty one both give "".
std::string attribute_of(const xml::Element& element, std::string_view uri, std::string_view name) {
    for (const auto& attribute : element.attributes)
        if (attribute.uri == uri && attribute.local_name == name) return attribute.value;
    return "";
}

// Collects the parts of one quantity from its element tree. Of the
// alternatives of a hybrid only the first is read: the others state the
// same values in other units.
class QuantityReader {
public:
    explicit QuantityReader(ResultQuantity& quantity) : quantity_(quantity) {}

    // Consumes the tree: the text of an element may be moved into the result, so the element must
    // not be read again afterwards. The walk starts at the children, since the skip rule below
    // would otherwise drop the quantity itself.
    void read(xml::Element& quantity_element) {
        struct Step {
            xml::Element* element;
            const xml::Element* parent;
        };
        std::vector<Step> pending;
        // Pushed in reverse so that they are popped in document order, which keeps the items of
        // each list in the order of the file.
        for (auto child = quantity_element.children.rbegin(); child != quantity_element.children.rend(); ++child)
            pending.push_back({&*child, &quantity_element});
        while (!pending.empty()) {
            auto [element, parent] = pending.back();
            pending.pop_back();
            // Metadata may hold quantities of its own, which state no result.
            if (element->uri == DCC_NAMESPACE &&
                (element->local_name == "measurementMetaData" || element->local_name == "quantity"))
                continue;
            read_part(*element, *parent);
            // The remaining alternatives are never pushed. Reading them too would append their
            // values and units to the same lists as the first.
            if (element->local_name == "hybrid") {
                if (!element->children.empty()) pending.push_back({&element->children.front(), element});
                continue;
            }
            for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
                pending.push_back({&*child, element});
        }
    }

private:
    // Elements outside the DCC namespace are matched by local name alone. A plain "uncertainty"
    // counts only directly under a parent whose name starts with "expandedUnc"; under any other
    // parent it is left out.
    void read_part(xml::Element& element, const xml::Element& parent) {
        const std::string& name = element.local_name;
        if (element.uri == DCC_NAMESPACE) {
            if (name == "content" && parent.local_name == "name" && parent.uri == DCC_NAMESPACE)
                quantity_.names.emplace_back(attribute_of(element, "", "lang"), trimmed(element.text));
            else if ((name == "content" && parent.local_name == "noQuantity") || name == "charsXMLList")
                append_item(quantity_.text, element.text);
            return;
        }
        if (name == "value" || name == "valueXMLList")
            append_item(quantity_.values, element.text);
        else if (name == "unit" || name == "unitXMLList")
            append_item(quantity_.units, element.text);
        else if (name == "valueExpandedMU" || name == "valueExpandedMUXMLList" ||
                 ((name == "uncertainty" || name == "uncertaintyXMLList") &&
                  parent.local_name.starts_with("expandedUnc")))
            append_item(quantity_.uncertainties, element.text);
        else if (name == "coverageFactor" || name == "coverageFactorXMLList")
            append_item(quantity_.coverage_factors, element.text);
        else if (name == "coverageProbability" || name == "coverageProbabilityXMLList")
            append_item(quantity_.coverage_probabilities, element.text);
    }

    ResultQuantity& quantity_;
};

// Every leaf value below `element` and every attribute, by path.
void flatten(const xml::Element& element, const std::string& path,
             std::vector<std::pair<std::string, std::string>>& values) {
    struct Step {
        const xml::Element* element;
        std::string path;
    };
    std::vector<Step> pending{{&element, path}};
    while (!pending.empty()) {
        // Taken out before pop_back destroys it; being a local copy, it also stays valid while its
        // children are pushed.
        Step step = std::move(pending.back());
        pending.pop_back();
        for (const auto& attribute : step.element->attributes)
            if (attribute.uri != XML_NAMESPACE || attribute.local_name == "lang")
                values.emplace_back(step.path + "/@" + attribute.local_name, attribute.value);
        // Only an element without children yields its text, and only if it is not blank;
        // attributes are recorded for every element.
        if (step.element->children.empty()) {
            std::string text = trimmed(step.element->text);
            if (!text.empty()) values.emplace_back(step.path, std::move(text));
            continue;
        }
        std::vector<Step> children;
        // Positions count siblings of the same local name, from 1: children a, b, a become a[1],
        // b[1], a[2]. The number is written even for a lone child, so a path keeps its form when a
        // sibling is added.
        std::vector<std::pair<std::string, std::size_t>> counts;
        for (const auto& child : step.element->children) {
            std::string name = child.local_name;
            std::size_t position = 1;
            for (auto& [counted, count] : counts)
                if (counted == name) position = ++count;
            if (position == 1) counts.emplace_back(name, 1);
            children.push_back({&child, step.path + "/" + name + "[" + std::to_string(position) + "]"});
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(std::move(*child));
    }
}

class DataVisitor : public xml::SubtreeVisitor {
public:
    explicit DataVisitor(CertificateData& data) : data_(data) {}

    // The last open element is the candidate. Two open elements mean a direct child of the root,
    // so an administrativeData deeper down is ignored, while a quantity is wanted at any depth.
    bool wants(const std::vector<xml::OpenElement>& open) override {
        const auto& element = open.back();
        if (element.uri != DCC_NAMESPACE) return false;
        return element.local_name == "quantity" || (element.local_name == "administrativeData" && open.size() == 2);
    }

    void take(const std::vector<xml::OpenElement>& open, xml::Element element) override {
        if (element.local_name == "administrativeData") {
            flatten(element, "administrativeData", data_.administrative);
            return;
        }
        ResultQuantity quantity;
        quantity.path = xml::element_path(open);
        quantity.ref_type = open.back().attribute("refType");
        // Looks for the innermost enclosing list. The decrement in the condition skips the
        // quantity itself: with 5 elements open, the body sees 3, 2, 1, 0. Without a list,
        // table_path is left unset.
        for (std::size_t depth = open.size() - 1; depth-- > 0;) {
            if (open[depth].uri == DCC_NAMESPACE && open[depth].local_name == "list") {
                quantity.table_path = xml::element_path({open.begin(), open.begin() + static_cast<long>(depth) + 1});
                break;
            }
        }
        QuantityReader(quantity).read(element);
        data_.quantities.push_back(std::move(quantity));
    }

private:
    CertificateData& data_;
};

}  // namespace

// Prefers the exact language, then a name without one, then the first in the file. "en" does not
// match "en-GB", and an empty `lang` skips the first step.
std::string ResultQuantity::name(std::string_view lang) const {
    if (names.empty()) return "";
    for (const auto& [language, text] : names)
        if (!lang.empty() && language == lang) return text;
    for (const auto& [language, text] : names)
        if (language.empty()) return text;
    return names.front().second;
}

CertificateData read_certificate_data(std::string_view xml_text) {
    CertificateData data;
    DataVisitor visitor(data);
    xml::read_subtrees(xml_text, visitor);
    return data;
}

// The items are views into `text`, which must outlive them. Runs of white space separate once, so
// blank text gives no items.
std::vector<std::string_view> list_items(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_xml_space(text[end])) ++end;
        if (end > at) items.push_back(text.substr(at, end - at));
        at = end;
    }
    return items;
}

// Counts the items up front without storing them, because next() must know whether there is
// exactly one.
ListCursor::ListCursor(std::string_view text) : text_(text) {
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        if (at == text.size()) break;
        ++size_;
        while (at < text.size() && !is_xml_space(text[at])) ++at;
    }
}

std::string_view ListCursor::next() {
    // A single item is returned on every call, so one unit can serve a whole column of values.
    // With several, each call advances, and past the end the result is an empty view: "a b" gives
    // "a", "b", "".
    if (size_ == 1) return trimmed_view(text_);
    while (at_ < text_.size() && is_xml_space(text_[at_])) ++at_;
    std::size_t end = at_;
    while (end < text_.size() && !is_xml_space(text_[end])) ++end;
    std::string_view item = text_.substr(at_, end - at_);
    at_ = end;
    return item;
}

}  // namespace calyra
