#pragma once

// Internal to src/xml and src/xsd: the one door to Xerces. Every reader of
// XML text is made, run and bounded here; nothing else initialises Xerces.

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include <memory>
#include <string_view>

#include "xml/reading_bounds.h"
#include "xml/text_position.h"
#include "xml/xerces_errors.h"

namespace calyra::xml::xerces {

// Initialises Xerces once per process, from whichever thread comes first;
// it is never terminated, as readers may run until the process ends.
void initialise();

enum class ReaderKind {
    names_as_written,  // prefixes neither resolved nor checked
    namespaces,        // namespace-aware, never validating
    instance,          // namespace-aware, over the grammars given; validating or not
    schema_loader,     // compiles schema documents into the grammars given
};

// A SAX2 reader for untrusted text: no external DTD is loaded, entity
// expansion is bounded (reading_bounds.h), and, but for the schema loader
// (whose entity resolver decides what it reads), no entity is resolved by
// Xerces itself. An instance reader validates, when `validate`, against the
// grammars only, and never loads a schema a document names.
std::unique_ptr<xercesc::SAX2XMLReaderImpl> make_reader(ReaderKind kind, xercesc::XMLGrammarPool* grammars = nullptr,
                                                        bool validate = false);

// The scanner behind a reader, for its locator and its error reporter.
xercesc::XMLScanner& scanner_of(xercesc::SAX2XMLReader& reader);

// UTF-8 text held by the caller (which must outlive the source); an
// encoding named in the text's XML declaration is not consulted.
std::unique_ptr<xercesc::MemBufInputSource> utf8_input(std::string_view text, const char* name = "text");

// Reads `text` with `reader` (its content handler set by the caller) with
// the document type guard of dtd_guard.h in force. What the scanner and
// its validator report goes to `errors` (null: errors are dropped). A text
// that is not well-formed throws NotWellFormed, placed where the scanner
// stopped; the bounds throw ReadingBoundExceeded or ExternalEntityRefused.
void read(xercesc::SAX2XMLReader& reader, std::string_view text, XercesErrorReporter* errors = nullptr);

// The one nesting bound: throws ReadingBoundExceeded once an element opens
// at `depth` (0 for the root) at or past MAX_NESTING_DEPTH.
void check_nesting(std::size_t depth, const xercesc::Locator* where);

}  // namespace calyra::xml::xerces
