/*
 * Streams a document through a SAX2 handler that rebuilds as trees only the elements a visitor
 * picks. Each start tag pushes one entry onto open_ and one onto counts_, and each end tag pops
 * both. While a subtree is kept, kept_ holds the path from its root to the innermost open element;
 * character data goes to the end of that path, and once the path is empty the finished tree is
 * moved to the visitor.
 */
#include "xml/subtree_reader.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <unordered_map>

#include "xml/xerces_reading.h"
#include "xml/xmlch_text.h"

namespace calyra::xml {

namespace {

using namespace xercesc;

// Streams the document: a stack of open elements with the counts of their
// children's names, and, while an element is kept, its tree being built.
class SubtreeHandler : public DefaultHandler {
public:
    explicit SubtreeHandler(SubtreeVisitor& visitor) : visitor_(visitor) {}

    void startElement(const XMLCh* const uri, const XMLCh* const local_name, const XMLCh* const qname,
                      const Attributes& attributes) override {
        xerces::check_nesting(open_.size(), locator_);
        OpenElement element{to_utf8(qname), to_utf8(uri), to_utf8(local_name), {}, 1};
        element.attributes.reserve(attributes.getLength());
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            element.attributes.push_back(
                {to_utf8(attributes.getURI(i)), to_utf8(attributes.getLocalName(i)), to_utf8(attributes.getValue(i))});
        // The last map still belongs to the parent here, as this element's own map is pushed
        // further down. Children b, a, b get the positions 1, 1, 2; the root has no parent and
        // stays at 1.
        if (!counts_.empty()) element.position = ++counts_.back()[element.qualified_name];

        if (!kept_.empty()) {
            Element& parent = *kept_.back();
            parent.children.emplace_back();
            Element& child = parent.children.back();
            child.uri = element.uri;
            child.local_name = element.local_name;
            child.attributes = element.attributes;
            kept_.push_back(&child);
        }
        open_.push_back(std::move(element));
        counts_.emplace_back();
        if (kept_.empty() && visitor_.wants(open_)) {
            root_ = Element{};
            root_.uri = open_.back().uri;
            root_.local_name = open_.back().local_name;
            root_.attributes = open_.back().attributes;
            kept_.push_back(&root_);
            kept_depth_ = open_.size();
        }
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        if (!kept_.empty()) {
            kept_.pop_back();
            // Runs before open_ is popped, so the visitor still sees the ended element last in the
            // list. The moved-from root_ is set afresh when the next element is kept.
            if (kept_.empty() && open_.size() == kept_depth_) visitor_.take(open_, std::move(root_));
        }
        open_.pop_back();
        counts_.pop_back();
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (kept_.empty()) return;
        Element& current = *kept_.back();
        // Text before the first child belongs to the element, later text to the child it follows:
        // in <a>x<b/>y</a>, x is the text of a and y the tail of b. The parser may deliver one run
        // in several calls, hence appending.
        std::string& target = current.children.empty() ? current.text : current.children.back().tail;
        append_utf8(target, chars, length);
    }

    void setDocumentLocator(const Locator* const locator) override { locator_ = locator; }

private:
    SubtreeVisitor& visitor_;
    const Locator* locator_ = nullptr;
    std::vector<OpenElement> open_;
    std::vector<std::unordered_map<std::string, std::size_t>> counts_;
    Element root_;
    // Pointers stay valid: a parent's children only grow while that child
    // is closed or not yet opened.
    std::vector<Element*> kept_;
    std::size_t kept_depth_ = 0;
};

}  // namespace

std::string OpenElement::attribute(std::string_view name) const {
    // A prefixed attribute with the same local name is passed over. The result does not tell an
    // absent attribute from one written with an empty value.
    for (const auto& candidate : attributes)
        if (candidate.uri.empty() && candidate.local_name == name) return candidate.value;
    return "";
}

void read_subtrees(std::string_view text, SubtreeVisitor& visitor) {
    auto reader = xerces::make_reader(xerces::ReaderKind::namespaces);
    SubtreeHandler handler(visitor);
    // The reader does not take ownership of the handler, which has to stay alive until the reading
    // is over.
    reader->setContentHandler(&handler);
    xerces::read(*reader, text);
}

std::string element_path(const std::vector<OpenElement>& open) {
    std::string path;
    for (std::size_t i = 0; i < open.size(); ++i) {
        path += '/';
        path += open[i].qualified_name;
        if (i > 0) path += "[" + std::to_string(open[i].position) + "]";
    }
    return path;
}

}  // namespace calyra::xml
