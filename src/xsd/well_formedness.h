#pragma once

// Internal to src/xsd: a SAX handler for reading a text only to prove it
// sound before it goes further (validation, schema compiling).

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "xml/xerces_reading.h"

namespace calyra::xsd::detail {

// Keeps the nesting bound while xml::xerces::read proves the text
// well-formed (or throws).
class WellFormedness : public xercesc::DefaultHandler {
public:
    void setDocumentLocator(const xercesc::Locator* const locator) override { locator_ = locator; }
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&) override {
        xml::xerces::check_nesting(depth_++, locator_);
    }
    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override { --depth_; }

private:
    const xercesc::Locator* locator_ = nullptr;
    std::size_t depth_ = 0;
};

}  // namespace calyra::xsd::detail
