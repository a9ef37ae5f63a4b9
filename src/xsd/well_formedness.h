#pragma once

// Internal to src/xsd: a SAX handler for reading a text only to prove it
// sound before it goes further (validation, schema compiling).

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "xml/reading_bounds.h"

namespace calyra::xsd::detail {

// Throws on text that is not well-formed (the SAXParseException) or whose
// elements nest deeper than documents may (the nesting-bound failure).
class WellFormedness : public xercesc::DefaultHandler {
public:
    void setDocumentLocator(const xercesc::Locator* const locator) override { locator_ = locator; }
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&) override {
        if (++depth_ > xml::MAX_NESTING_DEPTH)
            throw xml::nesting_bound_exceeded(xml::MAX_NESTING_DEPTH, locator_->getLineNumber(),
                                              locator_->getColumnNumber());
    }
    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override { --depth_; }
    void fatalError(const xercesc::SAXParseException& e) override { throw e; }

private:
    const xercesc::Locator* locator_ = nullptr;
    int depth_ = 0;
};

}  // namespace calyra::xsd::detail
