/*
 * Makes SAX2 readers set up for one of four kinds of reading, and runs them over UTF-8 text held
 * in memory. A caller gets a reader from make_reader, sets its content handler and passes it to
 * read, which installs the document type guard and an error reporter, parses, and turns what
 * Xerces throws into the program's own exceptions. The scanner is reached through the reader's
 * validator, both to swap the reporter and to find the last position. One SecurityManager, built
 * on first use, bounds entity expansion for all these readers.
 */
#include "xml/xerces_reading.h"

#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "calyra/errors.h"
#include "xml/dtd_guard.h"
#include "xml/not_well_formed.h"
#include "xml/xmlch_text.h"

namespace calyra::xml::xerces {

using namespace xercesc;

namespace {

// Shared by every reader; Xerces only reads it.
SecurityManager* entity_limits() {
    // The initialiser runs once even when several threads arrive together, so the limit is set
    // before a reader can get the pointer.
    static SecurityManager* limits = [] {
        auto* manager = new SecurityManager();  // used until the process ends
        manager->setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
        return manager;
    }();
    return limits;
}

// The reader's validator holds the scanner, but hands it only to classes
// derived from it.
struct ValidatorScanner : XMLValidator {
    static XMLScanner& of(XMLValidator& validator) {
        // Naming the protected getter through the derived type passes the access check, yet the
        // pointer has the base's type, so it can be applied to a validator that is not a
        // ValidatorScanner. The cast also picks the overload that returns a non-const scanner.
        auto scanner = static_cast<XMLScanner* (XMLValidator::*)()>(&ValidatorScanner::getScanner);
        return *(validator.*scanner)();
    }
};

TextPosition last_position(SAX2XMLReader& reader) {
    const Locator* locator = scanner_of(reader).getLocator();
    if (!locator || locator->getLineNumber() == 0) return {};
    return {static_cast<std::size_t>(locator->getLineNumber()), static_cast<std::size_t>(locator->getColumnNumber())};
}

}  // namespace

void initialise() {
    // The call rides on the one-time initialisation of a static. Should Initialize throw, the
    // static stays unset and the next caller tries again.
    static const bool initialised = (XMLPlatformUtils::Initialize(), true);
    (void)initialised;
}

std::unique_ptr<SAX2XMLReaderImpl> make_reader(ReaderKind kind, XMLGrammarPool* grammars, bool validate) {
    // Must come first: Initialize sets the fgMemoryManager passed to the constructor below.
    initialise();
    std::unique_ptr<SAX2XMLReaderImpl> reader(new SAX2XMLReaderImpl(XMLPlatformUtils::fgMemoryManager, grammars));
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, kind != ReaderKind::names_as_written);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setProperty(XMLUni::fgXercesSecurityManager, entity_limits());
    switch (kind) {
        case ReaderKind::names_as_written:
        case ReaderKind::namespaces:
            reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
            reader->setFeature(XMLUni::fgXercesSchema, false);
            reader->setFeature(XMLUni::fgXercesLoadSchema, false);
            reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
            break;
        case ReaderKind::instance:
            reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
            reader->setFeature(XMLUni::fgXercesLoadSchema, false);
            reader->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
            // The pool given is read but not added to, so parsing an instance leaves its grammars
            // as they were.
            reader->setFeature(XMLUni::fgXercesCacheGrammarFromParse, false);
            reader->setFeature(XMLUni::fgXercesSkipDTDValidation, true);
            reader->setFeature(XMLUni::fgXercesSchema, validate);
            reader->setFeature(XMLUni::fgSAX2CoreValidation, validate);
            // Dynamic validation would pass over a document that names no grammar; with it off,
            // `validate` alone decides.
            reader->setFeature(XMLUni::fgXercesDynamic, false);
            reader->setFeature(XMLUni::fgXercesIdentityConstraintChecking, validate);
            break;
        case ReaderKind::schema_loader:
            reader->setFeature(XMLUni::fgXercesSchema, true);
            reader->setFeature(XMLUni::fgXercesHandleMultipleImports, true);
            // Nothing reads the schemas' annotations; without them the compiled
            // grammars are less than half the size, and load that much faster.
            reader->setFeature(XMLUni::fgXercesIgnoreAnnotations, true);
            reader->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
            break;
    }
    return reader;
}

XMLScanner& scanner_of(SAX2XMLReader& reader) { return ValidatorScanner::of(*reader.getValidator()); }

std::unique_ptr<MemBufInputSource> utf8_input(std::string_view text, const char* name) {
    // The final false declines ownership, so destroying the source leaves the caller's bytes
    // alone.
    auto source = std::make_unique<MemBufInputSource>(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                                      name, false);
    source->setEncoding(XMLUni::fgUTF8EncodingString);
    source->setCopyBufToStream(false);  // the caller keeps the text
    return source;
}

void read(SAX2XMLReader& reader, std::string_view text, XercesErrorReporter* errors) {
    DtdGuard guard(text);
    guard.install(reader);
    XercesErrorReporter dropping;
    // The reader makes itself the scanner's reporter whenever it is given an
    // error handler: this one replaces it for the reading.
    scanner_of(reader).setErrorReporter(errors ? errors : &dropping);
    // Resets the reporter on every way out, exceptions included. Declared after `dropping`, it is
    // destroyed before it, so the scanner lets go of that local while it still exists. The scanner
    // then has no reporter, rather than the one it had before.
    struct Restore {
        SAX2XMLReader& reader;
        ~Restore() { scanner_of(reader).setErrorReporter(nullptr); }
    } restore{reader};
    auto input = utf8_input(text);
    try {
        reader.parse(*input);
    } catch (const SAXParseException& e) {
        throw NotWellFormed(e.getLineNumber(), e.getColumnNumber(), to_utf8(e.getMessage()));
    } catch (const OutOfMemoryException&) {
        // Caught separately because OutOfMemoryException does not derive from XMLException, so the
        // handler below would miss it.
        throw RuntimeError("Out of memory while reading the XML text.");
    } catch (const XMLException& e) {
        // Raised below the scanner (by a decoder, say): the last place the
        // scanner reported is the best there is.
        TextPosition at = last_position(reader);
        throw NotWellFormed(at.line, at.column, to_utf8(e.getMessage()));
    }
}

void check_nesting(std::size_t depth, const Locator* where) {
    // Depth counts from 0, so a bound of 3 would pass depths 0, 1 and 2 and refuse a fourth level.
    if (depth < static_cast<std::size_t>(MAX_NESTING_DEPTH)) return;
    throw nesting_bound_exceeded(MAX_NESTING_DEPTH, where ? where->getLineNumber() : 0,
                                 where ? where->getColumnNumber() : 0);
}

}  // namespace calyra::xml::xerces
