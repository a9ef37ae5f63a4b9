#include "xml/element_parser.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <vector>

#include "xml/xerces_reading.h"
#include "xml/xmlch_text.h"

namespace calyra::xml {

namespace {

using namespace xercesc;

// Builds the element tree from SAX events: a stack of open elements, the
// character data going to the open element's text or to the tail of its
// last closed child.
class TreeHandler : public DefaultHandler {
public:
    void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override {
        pending_declarations_.emplace_back(to_utf8(prefix), to_utf8(uri));
    }

    void startElement(const XMLCh* const uri, const XMLCh* const local_name, const XMLCh* const,
                      const Attributes& attributes) override {
        xerces::check_nesting(open_.size(), locator_);
        Element* element;
        if (open_.empty()) {
            element = &root_;
        } else {
            open_.back()->children.emplace_back();
            element = &open_.back()->children.back();
        }
        element->uri = to_utf8(uri);
        element->local_name = to_utf8(local_name);
        element->namespace_declarations = std::move(pending_declarations_);
        pending_declarations_.clear();
        element->attributes.reserve(attributes.getLength());
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            element->attributes.push_back(
                {to_utf8(attributes.getURI(i)), to_utf8(attributes.getLocalName(i)), to_utf8(attributes.getValue(i))});
        open_.push_back(element);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { open_.pop_back(); }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (open_.empty()) return;  // white space around the root element
        Element& current = *open_.back();
        std::string& target = current.children.empty() ? current.text : current.children.back().tail;
        append_utf8(target, chars, length);
    }

    void setDocumentLocator(const Locator* const locator) override { locator_ = locator; }

    Element take_root() { return std::move(root_); }

private:
    const Locator* locator_ = nullptr;
    Element root_;
    // Element pointers stay valid: a parent's children vector only grows
    // while that child is closed or not yet opened.
    std::vector<Element*> open_;
    std::vector<std::pair<std::string, std::string>> pending_declarations_;
};

}  // namespace

Element parse_element_tree(std::string_view text) {
    auto reader = xerces::make_reader(xerces::ReaderKind::namespaces);
    TreeHandler handler;
    reader->setContentHandler(&handler);
    xerces::read(*reader, text);
    return handler.take_root();
}

}  // namespace calyra::xml
