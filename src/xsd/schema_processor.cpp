#include "xsd/schema_processor.h"

#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "calyra/errors.h"
#include "support/http.h"
#include "support/process_lifetime.h"
#include "support/read_file.h"
#include "support/uri.h"
#include "xml/not_well_formed.h"
#include "xml/prefix_registry.h"
#include "xml/reading_bounds.h"
#include "xsd/compilation_reuse.h"
#include "xsd/grammar_cache.h"
#include "xsd/grammar_serialisation.h"
#include "xsd/well_formedness.h"
#include "xsd/xerces_schema.h"
#include "xsd/xerces_support.h"

namespace calyra::xsd {

using namespace xercesc;

namespace {

using detail::utf8;
using detail::xerces_text;

using uri::is_web_address;

// A schema document's text together with the name imports inside it are
// resolved against.
struct SchemaText {
    std::string system_id;
    std::string text;
};

SchemaText fetch_schema_text(const std::string& location) {
    if (is_web_address(location)) {
        auto response = http::get(location);
        if (response.status != 200)
            throw RuntimeError("The schema at '" + location + "' could not be fetched: HTTP status " +
                               std::to_string(response.status) + ".");
        return {response.final_url.empty() ? location : response.final_url, std::move(response.body)};
    }
    std::string path = location.starts_with("file://") ? location.substr(7) : location;
    std::optional<std::string> text = read_file(path);
    if (!text) throw RuntimeError("The schema file '" + path + "' cannot be read.");
    std::error_code ignored;
    return {std::filesystem::absolute(path, ignored).string(), std::move(*text)};
}

[[noreturn]] void not_well_formed(const std::string& name, const xml::NotWellFormed& e) {
    throw DccSchemaError("The schema '" + name + "' is not well-formed XML: line " + std::to_string(e.line) +
                         ", column " + std::to_string(e.column) + ": " + e.reason);
}

// Xerces compiles schema documents without the bounds that documents are
// read with (entity expansion, nesting: deep nesting overflows its
// recursive traversal), so every schema document is first read once with
// them in force.
void check_reading_bounds(const SchemaText& schema) {
    auto reader = xml::xerces::make_reader(xml::xerces::ReaderKind::namespaces);
    detail::WellFormedness handler;
    reader->setContentHandler(&handler);
    try {
        xml::xerces::read(*reader, schema.text);
    } catch (const xml::NotWellFormed& e) {
        not_well_formed(schema.system_id, e);
    } catch (const ValueError& e) {
        throw DccSchemaError("The schema '" + schema.system_id + "' is not read: " + e.what());
    }
}

SchemaText read_schema(const std::string& location) {
    SchemaText schema = fetch_schema_text(location);
    check_reading_bounds(schema);
    return schema;
}

// Where a schema location points, read from the document that names it.
using uri::resolve_location;

// Hands Xerces the schema documents it asks for while compiling, read by
// us: local files directly, web addresses through our HTTP client. Nothing
// else (DTDs, external entities) is ever opened. A failure is kept and
// raised once Xerces returns, rather than thrown through Xerces.
class SchemaResolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier* resource) override {
        switch (resource->getResourceIdentifierType()) {
            case XMLResourceIdentifier::SchemaGrammar:
            case XMLResourceIdentifier::SchemaImport:
            case XMLResourceIdentifier::SchemaInclude:
            case XMLResourceIdentifier::SchemaRedefine:
                break;
            default:
                return empty_source();
        }
        std::string location = utf8(resource->getSystemId());
        if (location.empty()) return empty_source();
        try {
            std::string base = utf8(resource->getBaseURI());
            std::string resolved = resolve_location(location, base);
            // A schema from the network must not make us read local files.
            if (is_web_address(base) && !is_web_address(resolved))
                throw RuntimeError("The schema location '" + location + "' in '" + base +
                                   "' names a local file; it is not read.");
            auto schema = read_schema(resolved);
            return adopt(std::move(schema));
        } catch (const Error&) {
            if (!failure_) failure_ = std::current_exception();
            return empty_source();
        }
    }

    // The first failure met, rethrown.
    void raise_failure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    InputSource* adopt(SchemaText schema) {
        auto* bytes = new XMLByte[schema.text.size()];
        std::copy(schema.text.begin(), schema.text.end(), bytes);
        auto system_id = xerces_text(schema.system_id);
        return new MemBufInputSource(bytes, schema.text.size(), system_id.c_str(), true);
    }
    static InputSource* empty_source() {
        static const XMLByte nothing[] = {0};
        return new MemBufInputSource(nothing, 0, "", false);
    }

    std::exception_ptr failure_;
};

// Collects the first error met while compiling a schema.
class SchemaErrors : public DefaultHandler {
public:
    void error(const SAXParseException& e) override { keep(e); }
    void fatalError(const SAXParseException& e) override { keep(e); }
    const std::optional<std::string>& first() const { return first_; }

private:
    void keep(const SAXParseException& e) {
        if (first_) return;
        first_ = utf8(e.getMessage()) + " (line " + std::to_string(e.getLineNumber()) + ", column " +
                 std::to_string(e.getColumnNumber()) + " of '" + utf8(e.getSystemId()) + "')";
    }
    std::optional<std::string> first_;
};

// Reads the root element of the main schema document: its target
// namespace and its namespace declarations in document order.
class RootScanner : public DefaultHandler {
public:
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const Attributes& attributes) override {
        if (done_) return;
        done_ = true;
        std::optional<std::string> default_namespace;
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            std::string name = utf8(attributes.getQName(i));
            std::string value = utf8(attributes.getValue(i));
            if (name.starts_with("xmlns:"))
                namespaces.set(name.substr(6), value);
            else if (name == "xmlns")
                default_namespace = value;
            else if (name == "targetNamespace")
                target_namespace = value;
        }
        namespaces.set("", default_namespace.value_or(""));
    }
    void fatalError(const SAXParseException& e) override { throw e; }

    bool done() const { return done_; }
    xml::NamespaceMap namespaces{{"xml", std::string(xml::XML_NAMESPACE)}};
    std::string target_namespace;

private:
    bool done_ = false;
};

void scan_root(const SchemaText& schema, RootScanner& scanner) {
    auto reader = xml::xerces::make_reader(xml::xerces::ReaderKind::namespaces);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    reader->setContentHandler(&scanner);
    reader->setErrorHandler(&scanner);
    auto input = xml::xerces::utf8_input(schema.text, "schema");
    XMLPScanToken token;
    try {
        bool more = reader->parseFirst(*input, token);
        while (more && !scanner.done()) more = reader->parseNext(token);
        reader->parseReset(token);
    } catch (const SAXParseException& e) {
        not_well_formed(schema.system_id, xml::NotWellFormed(e.getLineNumber(), e.getColumnNumber(), utf8(e.getMessage())));
    }
    if (!scanner.done()) throw DccSchemaError("The schema '" + schema.system_id + "' holds no element.");
}

}  // namespace

SchemaProcessor::SchemaProcessor(const std::vector<std::string>& sources)
    : state_(std::make_unique<detail::SchemaProcessorState>()) {
    if (sources.empty()) throw ValueError("A schema needs at least one source.");
    xml::xerces::initialise();
    state_->sources = sources;
    if (const CompilationReuse::Compiled* earlier = reusable_compilation(sources)) {
        state_->grammar_pool = detail::deserialised_grammars(earlier->grammars);
        if (state_->grammar_pool) {
            state_->original_namespaces = earlier->namespaces;
            state_->namespaces = earlier->namespaces;
            state_->target_namespace = earlier->target_namespace;
            state_->main_schema_text = earlier->main_schema_text;
            return;
        }
    }
    compile(true, true);
    if (!reuse_is_active()) return;
    if (std::optional<std::string> grammars = detail::serialised_grammars(*state_->grammar_pool))
        offer_compilation({sources, std::move(*grammars), state_->original_namespaces, state_->target_namespace,
                           state_->main_schema_text});
}

void SchemaProcessor::compile(bool use_kept, bool scan_main) const {
    const std::vector<std::string>& sources = state_->sources;
    detail::GrammarCache kept_grammars(sources);
    state_->grammar_pool = use_kept ? kept_grammars.load() : nullptr;
    state_->grammars_kept = state_->grammar_pool != nullptr;
    const bool compile = !state_->grammars_kept;
    if (compile) state_->grammar_pool = std::make_unique<XMLGrammarPoolImpl>(XMLPlatformUtils::fgMemoryManager);

    auto loader = xml::xerces::make_reader(xml::xerces::ReaderKind::schema_loader, state_->grammar_pool.get());
    SchemaResolver resolver;
    SchemaErrors errors;
    loader->setXMLEntityResolver(kept_grammars.recording(&resolver));
    loader->setErrorHandler(&errors);

    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Kept grammars were compiled from this very text, which passed
        // the reading bounds then.
        SchemaText schema = fetch_schema_text(sources[i]);
        if (compile || !kept_grammars.compiled_from(i, schema.text)) check_reading_bounds(schema);
        if (i == 0 && scan_main) {
            RootScanner scanner;
            scan_root(schema, scanner);
            state_->original_namespaces = scanner.namespaces;
            state_->namespaces = std::move(scanner.namespaces);
            state_->target_namespace = std::move(scanner.target_namespace);
        }
        if (i == 0) state_->main_schema_text = schema.text;
        if (!compile) break;
        auto system_id = xerces_text(schema.system_id);
        MemBufInputSource input(reinterpret_cast<const XMLByte*>(schema.text.data()), schema.text.size(),
                                system_id.c_str(), false);
        loader->loadGrammar(input, Grammar::SchemaGrammarType, true);
        resolver.raise_failure();
        if (errors.first())
            throw DccSchemaError("The schema '" + sources[i] + "' is not a valid XML schema: " + *errors.first());
    }
    if (compile) kept_grammars.store(*state_->grammar_pool);
    // The pool is not locked: locking would build the whole schema model
    // at once, which only path searches and conversions need. Documents
    // never add grammars to it (their readers cache nothing from a parse).
}

SchemaProcessor::~SchemaProcessor() {
    // Taking the grammars apart costs more than validating a small
    // certificate; a process about to end leaves their memory to the system.
    if (process_is_one_shot()) static_cast<void>(state_.release());
}

const xml::NamespaceMap& SchemaProcessor::namespaces() const { return state_->namespaces; }
xml::NamespaceMap& SchemaProcessor::namespaces() { return state_->namespaces; }
void SchemaProcessor::reset_namespaces() { state_->namespaces = state_->original_namespaces; }
const std::string& SchemaProcessor::target_namespace() const { return state_->target_namespace; }

const SchemaModel& SchemaProcessor::model() const {
    if (state_->model) return *state_->model;
    try {
        state_->model = detail::build_schema_model(*state_);
    } catch (const XMLException&) {
        if (!state_->grammars_kept) throw;
        // Kept grammars that Xerces cannot turn into a model are unusable,
        // however they were authenticated: they are compiled again from the
        // sources, which replaces the file, and the model built from those.
        state_->idle_readers.clear();
        state_->content_models.reset();
        compile(false, false);
        state_->model = detail::build_schema_model(*state_);
    }
    return *state_->model;
}

std::vector<ValidationIssue> SchemaProcessor::validation_issues(std::string_view text,
                                                                const std::optional<std::string>& schema_path) const {
    std::vector<ValidationIssue> issues;
    validate(text, schema_path, [&](const ValidationIssue& issue) {
        issues.push_back(issue);
        return true;
    });
    return issues;
}

}  // namespace calyra::xsd
