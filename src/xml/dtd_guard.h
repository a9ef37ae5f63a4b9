#pragma once

// Internal to src/xml and src/xsd: what a Xerces reader of untrusted text
// may take from a document type declaration.

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include <string>
#include <string_view>

#include "support/keyed_hash.h"
#include "xml/reading_bounds.h"

namespace calyra::xml {

// A text that refers to an external entity. Such entities are never
// loaded: the reader stops.
class ExternalEntityRefused : public ValueError {
public:
    using ValueError::ValueError;
};

// Guards a reader against what a document type declaration can do:
// - the external DTD subset is read as empty: it is never loaded, and the
//   document is read as if it had none;
// - any other external entity stops the reading with ExternalEntityRefused;
// - as soon as the declaration has been read, a text whose entity
//   references would make more text than the amplification bound of
//   reading_bounds.h allows is refused with ReadingBoundExceeded. Every
//   reference in the text counts (one inside a comment too), so the bound
//   errs only towards refusing a crafted text, never towards reading one.
class DtdGuard : public xercesc::DefaultHandler {
public:
    // `text` is the whole text the reader reads; it must outlive the guard.
    explicit DtdGuard(std::string_view text) : text_(text) {}

    // Makes `reader` report declarations and entity requests to this guard.
    void install(xercesc::SAX2XMLReader& reader);

    void startDTD(const XMLCh* const name, const XMLCh* const public_id, const XMLCh* const system_id) override;
    void internalEntityDecl(const XMLCh* const name, const XMLCh* const value) override;
    void endDTD() override;
    xercesc::InputSource* resolveEntity(const XMLCh* const public_id, const XMLCh* const system_id) override;

    // Characters of text the references in `text` make, with entities
    // expanded fully, given the declared replacement texts. Saturates.
    static std::size_t expanded_size(std::string_view text,
                                     const TextMap<std::string>& entities);

private:
    std::string_view text_;
    TextMap<std::string> entities_;  // general entities, by name
    std::string dtd_system_id_;
    bool in_dtd_ = false;
};

}  // namespace calyra::xml
