#include "xml/element_parser.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

#include "support/errors.h"
#include "xml/dtd_guard.h"
#include "xml/xmlch_text.h"

namespace calyra::xml {

namespace {

using namespace xercesc;

void ensure_xerces() {
    static const bool initialized = (XMLPlatformUtils::Initialize(), true);
    (void)initialized;
}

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
        if (open_.size() >= static_cast<std::size_t>(max_element_depth))
            throw nesting_bound_exceeded(max_element_depth, locator_->getLineNumber(), locator_->getColumnNumber());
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

    void fatalError(const SAXParseException& error) override { throw error; }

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

std::unique_ptr<SAX2XMLReader> make_reader(SecurityManager& security) {
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
    return reader;
}

}  // namespace

Element parse_element_tree(std::string_view text) {
    ensure_xerces();
    SecurityManager security;
    security.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
    auto reader = make_reader(security);
    TreeHandler handler;
    DtdGuard guard(text);
    guard.install(*reader);
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);

    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "text");
    source.setCopyBufToStream(false);
    // The text is UTF-8 in memory whatever its declaration says.
    source.setEncoding(XMLUni::fgUTF8EncodingString);
    try {
        reader->parse(source);
    } catch (const SAXParseException& error) {
        throw ValueError("The XML text is not well-formed: " + to_utf8(error.getMessage()) + " (line " +
                         std::to_string(error.getLineNumber()) + ", column " +
                         std::to_string(error.getColumnNumber()) + ").");
    } catch (const XMLException& error) {
        throw ValueError("The XML text could not be read: " + to_utf8(error.getMessage()));
    }
    return handler.take_root();
}

}  // namespace calyra::xml
