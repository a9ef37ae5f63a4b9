// Validation of documents and fragments against a compiled schema, with the
// errors tied to element paths.

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLContentModel.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDGrammar.hpp>
#include <xercesc/validators/datatype/DatatypeValidator.hpp>
#include <xercesc/validators/schema/ComplexTypeInfo.hpp>
#include <xercesc/validators/schema/SchemaValidator.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calyra/errors.h"
#include "support/keyed_hash.h"
#include "xml/reading_bounds.h"
#include "xml/start_tag_locator.h"
#include "xml/xerces_errors.h"
#include "xml/xerces_reading.h"
#include "xsd/full_value_message.h"
#include "xsd/name_table.h"
#include "xsd/schema_processor.h"
#include "xsd/validity_messages.h"
#include "xsd/well_formedness.h"
#include "xsd/xerces_schema.h"
#include "xsd/xerces_support.h"

namespace calyra::xsd {

using namespace xercesc;
using detail::utf8;

namespace {

struct Position {
    XMLFileLoc line = 0;
    XMLFileLoc column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

bool is_xml_space(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Follows the elements of a document while the processor validates it, and
// ties each error to the element it concerns. The processor reports errors
// of a start tag (its attributes, an undeclared element) just before the
// element starts, at the position where the start tag ends; all other
// errors while the element they concern is the innermost open one.
//
// It takes the scanner's own events rather than SAX ones: those name each
// element by its declaration, so nothing has to be put together or hashed
// per element but the first of each declaration.
class IssueCollector : public XMLDocumentHandler {
public:
    // Elements at depth `root_depth` are the roots whose errors count;
    // 0 for a whole document, the number of wrapping ancestors otherwise.
    // `text` is the parsed text; `wrapping_length` characters of it, on its
    // first line, precede the counted roots and are left out of positions.
    // `reader` is the reader that reports to this collector.
    IssueCollector(SAX2XMLReader& reader, const detail::SchemaProcessorState& schema, int root_depth,
                   std::string_view text, std::size_t wrapping_length = 0)
        : reader_(reader), scanner_(xml::xerces::scanner_of(reader)), locator_(scanner_.getLocator()),
          schema_(schema), root_depth_(root_depth), text_source_(text), wrapping_length_(wrapping_length) {}

    // What the processor reports goes here.
    xml::XercesErrorReporter& reporter() { return reporter_; }

    void startElement(const XMLElementDecl& declaration, unsigned int uri_id, const XMLCh* prefix,
                      const RefVectorOf<XMLAttr>& attributes, XMLSize_t attribute_count, bool is_empty,
                      bool) override {
        refused_cdata_.reset();
        int parent = open_.empty() ? -1 : open_.back();
        int depth = static_cast<int>(open_.size());
        if (depth - root_depth_ >= xml::MAX_NESTING_DEPTH) {
            auto where = start_of_tag(here());
            throw xml::nesting_bound_exceeded(xml::MAX_NESTING_DEPTH, where.line, where.column);
        }
        Node added;
        added.parent = parent;
        added.name = intern_element_name(declaration, prefix);
        added.depth = depth;
        added.end_of_tag = here();
        added.namespace_uri = intern_namespace(uri_id);
        added.declaration = &declaration;
        added.type = current_type();
        if (parent >= 0) {
            added.previous_sibling = nodes_[parent].last_child;
            added.below_rejected = nodes_[parent].rejected || nodes_[parent].below_rejected;
        }
        nodes_.push_back(added);
        int node = static_cast<int>(nodes_.size()) - 1;
        if (parent >= 0) nodes_[parent].last_child = node;
        if (depth == root_depth_ && first_root_ < 0) first_root_ = node;
        open_.push_back(node);
        text_.clear();
        note_references(attributes, attribute_count);
        claim_start_tag_errors(node, attributes, attribute_count);
        check_document_type_defaults(node, attributes, attribute_count);
        if (is_empty) close_element();
    }

    void endElement(const XMLElementDecl&, unsigned int, bool, const XMLCh*) override {
        refused_cdata_.reset();
        close_element();
    }

    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdata_section) override {
        if (cdata_section && refused_cdata_ && *refused_cdata_ + 1 == errors_.size() &&
            std::all_of(chars, chars + length, is_xml_space))
            errors_.pop_back();
        refused_cdata_.reset();
        text_.append(chars, length);
    }

    // The other events of the scanner tell nothing about findings.
    void docComment(const XMLCh*) override {}
    void docPI(const XMLCh*, const XMLCh*) override {}
    void endDocument() override {}
    void endEntityReference(const XMLEntityDecl&) override {}
    void ignorableWhitespace(const XMLCh*, XMLSize_t, bool) override {}
    void resetDocument() override {}
    void startDocument() override {}
    void startEntityReference(const XMLEntityDecl&) override {}
    void XMLDecl(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*) override {}

    void error(const xml::XercesError& e) {
        int node = open_.empty() ? -1 : open_.back();
        // Nothing inside an element that is not allowed where it stands is
        // reported: its start tag has said all there is to say.
        if (node >= 0 && (nodes_[node].rejected || nodes_[node].below_rejected)) return;
        auto reason = detail::reword_validity_error(e);
        // The rules of a document type declaration are not the schema's.
        if (reason.kind == detail::ReasonKind::document_type_rule) return;
        if (reason.cut_value) recover_cut_message(reason);
        if (reason.about_unquoted_value) reason.value = utf8(text_.c_str(), text_.size());
        int child = -1;
        if (reason.kind == detail::ReasonKind::unexpected_child && node >= 0) child = name_child_as_written(node, reason);
        if (!reason.model.empty()) quote_declared_model(node, reason);
        errors_.push_back({{e.line, e.column}, node, std::move(reason), true, child});
        // The processor refuses any CDATA section in element-only content,
        // before it hands its text over; white space in one is white space
        // all the same (section boundaries are no part of the document's
        // information), so the error goes again when the text is blank.
        if (e.domain == xml::XercesDomain::validity && e.code == XMLValid::NoCharDataInCM)
            refused_cdata_ = errors_.size() - 1;
    }

    // Hands every error inside the counted roots over, in document order.
    void report(const std::function<bool(const ValidationIssue&)>& on_issue) {
        order_unresolved_references();
        auto positions = start_tag_positions();
        std::vector<bool> rejection_reported(nodes_.size(), false);
        for (const auto& error : errors_) {
            // Errors found once the document is read (references to IDs that
            // do not exist) concern the element whose attribute first makes
            // the reference, or the document as a whole (its root) where
            // element content makes it. A fragment is only part of a
            // document: what it refers to may well stand elsewhere.
            if (error.reason.kind == detail::ReasonKind::unresolved_reference && root_depth_ > 0) continue;
            int node = concerned_node(error);
            if (!counts(node)) continue;
            if (nodes_[node].rejected) {
                // One line for an element that is not allowed: its parent's
                // when the parent names it, else the element's first.
                if (rejection_reported[node] || named_by_parent(node)) continue;
                rejection_reported[node] = true;
            }
            // A child that is not allowed where it stands is placed at its
            // own start tag, though the finding is its parent's.
            int placed = error.child >= 0 ? error.child : node;
            ValidationIssue issue{path_of(node), error.reason.text, error.reason.value, positions.at(placed)};
            // Without a value to show, the reason has to name its subject.
            if (issue.value && issue.value->empty() && !issue.reason.starts_with("attribute"))
                issue.reason = (error.reason.about_unquoted_value ? "the value " : "the empty value ") + issue.reason;
            if (!on_issue(issue)) return;
        }
    }

private:
    struct Node {
        int parent = -1;
        std::uint32_t name = 0;
        // Among the siblings of the same name (counted only when a path
        // needs them): 1-based place, and whether there are others.
        std::uint32_t ordinal = 1;
        bool has_namesakes = false;
        bool children_counted = false;
        int depth = 0;
        Position end_of_tag;  // where the processor reported the element
        int last_child = -1;
        int previous_sibling = -1;
        bool rejected = false;        // not allowed where it stands: no declaration at all
        bool below_rejected = false;  // inside a rejected element
        std::uint32_t namespace_uri = 0;
        const XMLElementDecl* declaration = nullptr;
        ComplexTypeInfo* type = nullptr;  // the type the processor validates the element by, when complex
    };
    struct Error {
        Position position;
        int node;
        detail::Reason reason;
        bool unclaimed;  // may still belong to the next start tag
        int child = -1;  // the child an unexpected_child error names, when found
    };

    SchemaValidator* schema_validator() {
        if (!schema_validator_) schema_validator_ = dynamic_cast<SchemaValidator*>(reader_.getValidator());
        return schema_validator_;
    }

    ComplexTypeInfo* current_type() {
        SchemaValidator* validator = schema_validator();
        return validator ? validator->getCurrentTypeInfo() : nullptr;
    }

    // Keeps the order in which the document first refers to each ID, so that
    // references to IDs it does not hold, which the processor finds only
    // once the document is read and lists in no particular order, are
    // reported in document order.
    void note_references(const RefVectorOf<XMLAttr>& attributes, XMLSize_t count) {
        for (XMLSize_t i = 0; i < count; ++i) {
            const XMLAttr* attribute = attributes.elementAt(i);
            auto type = attribute->getType();
            if (type != XMLAttDef::IDRef && type != XMLAttDef::IDRefs) continue;
            const XMLCh* value = attribute->getValue();
            for (std::size_t at = 0; value[at] != 0;) {
                while (value[at] != 0 && is_xml_space(value[at])) ++at;
                std::size_t end = at;
                while (value[end] != 0 && !is_xml_space(value[end])) ++end;
                if (end > at)
                    first_references_.try_emplace(utf8(value + at, end - at),
                                                  Reference{first_references_.size(), open_.back()});
                at = end;
            }
        }
    }

    // The element an error concerns.
    int concerned_node(const Error& error) const {
        if (error.reason.kind == detail::ReasonKind::unresolved_reference) {
            auto found = first_references_.find(error.reason.subject);
            if (found != first_references_.end()) return found->second.node;
        }
        return error.node < 0 ? first_root_ : error.node;
    }

    // The internal subset's element declarations that give attributes a
    // default; none for the usual document, which has no such subset.
    DTDGrammar* defaulting_document_type() {
        if (document_type_read_) return document_type_;
        document_type_read_ = true;
        auto* grammar = dynamic_cast<DTDGrammar*>(reader_.getGrammar(XMLUni::fgDTDEntityString));
        if (!grammar) return nullptr;
        auto elements = grammar->getElemEnumerator();
        while (elements.hasMoreElements()) {
            const DTDElementDecl& element = elements.nextElement();
            if (!element.hasAttDefs()) continue;
            XMLAttDefList& definitions = element.getAttDefList();
            for (XMLSize_t i = 0; i < definitions.getAttDefCount(); ++i) {
                const auto kind = definitions.getAttDef(i).getDefaultType();
                if (kind == XMLAttDef::Default || kind == XMLAttDef::Fixed) return document_type_ = grammar;
            }
        }
        return nullptr;
    }

    // Attribute defaults of the internal subset are part of the document
    // (XML 1.0 5.1), as every other reader of it sees them, but the processor
    // validates by the schema alone and never applies them. An element that
    // takes such a default is checked as if the attribute were written: its
    // type must declare the attribute (or take any attribute) and its value.
    void check_document_type_defaults(int node, const RefVectorOf<XMLAttr>& attributes, XMLSize_t count) {
        DTDGrammar* grammar = defaulting_document_type();
        if (!grammar) return;
        const std::u16string qualified(name_table_.text(nodes_[node].name));
        const XMLElementDecl* element = grammar->getElemDecl(0, nullptr, qualified.c_str(), Grammar::TOP_LEVEL_SCOPE);
        if (!element || !element->hasAttDefs()) return;
        XMLAttDefList& definitions = element->getAttDefList();
        for (XMLSize_t i = 0; i < definitions.getAttDefCount(); ++i) {
            const XMLAttDef& definition = definitions.getAttDef(i);
            const auto kind = definition.getDefaultType();
            if (kind != XMLAttDef::Default && kind != XMLAttDef::Fixed) continue;
            const XMLCh* name = definition.getFullName();
            // Defaulted namespace declarations and prefixed names are left to
            // the names the document writes.
            if (XMLString::indexOf(name, chColon) >= 0 || XMLString::equals(name, XMLUni::fgXMLNSString)) continue;
            if (is_written(name, attributes, count)) continue;
            if (auto reason = defaulted_attribute_error(nodes_[node], name, definition.getValue()))
                errors_.push_back({nodes_[node].end_of_tag, node, std::move(*reason), false});
        }
    }

    static bool is_written(const XMLCh* name, const RefVectorOf<XMLAttr>& attributes, XMLSize_t count) {
        for (XMLSize_t i = 0; i < count; ++i)
            if (XMLString::equals(attributes.elementAt(i)->getQName(), name)) return true;
        return false;
    }

    // What the schema says against an attribute `name` (in no namespace)
    // of `value` on the element `node`; nothing when it allows it.
    std::optional<detail::Reason> defaulted_attribute_error(const Node& node, const XMLCh* name, const XMLCh* value) {
        const std::string attribute = utf8(name, XMLString::stringLen(name));
        SchemaAttDef* declared = node.type ? node.type->getAttDef(name, scanner_.getEmptyNamespaceId()) : nullptr;
        if (!declared) {
            if (node.type && node.type->getAttWildCard()) return std::nullopt;
            const XMLCh* element = node.declaration->getBaseName();
            detail::Reason reason;
            reason.text = "attribute '" + attribute + "' is not declared for element '" +
                          utf8(element, XMLString::stringLen(element)) + "'.";
            return reason;
        }
        DatatypeValidator* type = declared->getDatatypeValidator();
        if (!type) return std::nullopt;
        try {
            type->validate(value, scanner_.getValidationContext());
        } catch (const XMLException&) {
            detail::Reason reason;
            reason.text = "is not valid for the attribute's type.";
            reason.value = utf8(value, XMLString::stringLen(value));
            reason.text = detail::attribute_value_reason(attribute, reason);
            reason.value.reset();
            return reason;
        }
        return std::nullopt;
    }

    void order_unresolved_references() {
        std::vector<std::size_t> slots;
        for (std::size_t i = 0; i < errors_.size(); ++i)
            if (errors_[i].reason.kind == detail::ReasonKind::unresolved_reference) slots.push_back(i);
        std::vector<Error> unresolved;
        for (std::size_t slot : slots) unresolved.push_back(std::move(errors_[slot]));
        auto order = [&](const Error& error) {
            auto found = first_references_.find(error.reason.subject);
            return found == first_references_.end() ? first_references_.size() : found->second.order;
        };
        // IDs referred to other than by attributes (by element content) go
        // last, by their text.
        std::stable_sort(unresolved.begin(), unresolved.end(), [&](const Error& a, const Error& b) {
            auto first = order(a), second = order(b);
            return first != second ? first < second : a.reason.subject < b.reason.subject;
        });
        for (std::size_t i = 0; i < slots.size(); ++i) errors_[slots[i]] = std::move(unresolved[i]);
    }

    std::uint32_t intern(const XMLCh* qname) { return name_table_.intern(qname); }

    // An interned name in UTF-8, converted when first asked for.
    const std::string& name(std::uint32_t id) const {
        if (names_.size() <= id) names_.resize(name_table_.size());
        if (!names_[id]) {
            auto text = name_table_.text(id);
            names_[id] = utf8(text.data(), text.size());
        }
        return *names_[id];
    }

    // An element's name as written: its prefix, if any, and the local name of
    // its declaration. The declaration stays the same object throughout the
    // parse, so a small cache by its address finds the name of most
    // elements with a comparison of their prefix.
    std::uint32_t intern_element_name(const XMLElementDecl& declaration, const XMLCh* prefix) {
        if (!prefix) prefix = u"";
        auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&declaration));
        auto& cached = recent_names_[(address * 0x9E3779B97F4A7C15u) >> (64 - 9)];
        if (cached.declaration == &declaration && has_prefix(name_table_.text(cached.id), prefix)) return cached.id;
        qualified_name_ = prefix;
        if (!qualified_name_.empty()) qualified_name_ += u':';
        qualified_name_ += declaration.getBaseName();
        cached = {&declaration, intern(qualified_name_.c_str())};
        return cached.id;
    }

    // Whether `name` is `prefix`:local, or local alone for an empty prefix
    // (a local name holds no colon).
    static bool has_prefix(std::u16string_view name, const XMLCh* prefix) {
        std::size_t length = 0;
        for (; prefix[length] != 0; ++length)
            if (length >= name.size() || name[length] != prefix[length]) return false;
        if (length == 0) return name.find(u':') == std::u16string_view::npos;
        return length < name.size() && name[length] == u':';
    }

    // The scanner numbers the namespace names of a parse: the first few a
    // document uses are looked up by that number, any others by their text.
    std::uint32_t intern_namespace(unsigned int uri_id) {
        for (const auto& [known, id] : namespace_ids_)
            if (known == uri_id) return id;
        std::uint32_t id = intern(scanner_.getURIText(uri_id));
        if (namespace_ids_.size() < 16) namespace_ids_.emplace_back(uri_id, id);
        return id;
    }

    void close_element() {
        open_.pop_back();
        text_.clear();
    }

    // The attributes of a start tag as a reader shows them: without the
    // namespace declarations.
    static std::vector<const XMLAttr*> written_attributes(const RefVectorOf<XMLAttr>& attributes,
                                                          XMLSize_t count) {
        std::vector<const XMLAttr*> written;
        for (XMLSize_t i = 0; i < count; ++i) {
            const XMLAttr* attribute = attributes.elementAt(i);
            const XMLCh* prefix = attribute->getPrefix();
            bool declaration = prefix && *prefix ? XMLString::equals(prefix, XMLUni::fgXMLNSString)
                                                 : XMLString::equals(attribute->getName(), XMLUni::fgXMLNSString);
            if (!declaration) written.push_back(attribute);
        }
        return written;
    }

    void claim_start_tag_errors(int node, const RefVectorOf<XMLAttr>& all_attributes, XMLSize_t count) {
        Position end_of_tag = nodes_[node].end_of_tag;
        for (auto it = errors_.rbegin(); it != errors_.rend() && it->unclaimed; ++it) {
            it->unclaimed = false;
            if (it->position != end_of_tag) continue;
            it->node = node;
            if (it->reason.kind == detail::ReasonKind::undeclared_element) nodes_[node].rejected = true;
            if (it->reason.about_unquoted_value)
                unquoted_start_tag_value_error(it->reason, written_attributes(all_attributes, count));
            else if (it->reason.value)
                attribute_value_error(it->reason, written_attributes(all_attributes, count));
        }
    }

    // A value error raised at a start tag concerns one of its attributes,
    // unless no attribute holds that value (then it is the empty content of
    // an element written as <a/>).
    static void attribute_value_error(detail::Reason& reason, const std::vector<const XMLAttr*>& attributes) {
        for (const XMLAttr* attribute : attributes) {
            if (utf8(attribute->getValue()) != *reason.value) continue;
            reason.text = detail::attribute_value_reason(utf8(attribute->getQName()), reason);
            return;
        }
        if (reason.value->empty()) reason.text = "value '' " + reason.text;
    }

    // The same for a message that does not quote the value: the empty
    // content of an element written as <a/>, unless an attribute is the
    // more likely culprit (which one cannot be told for a bad number).
    static void unquoted_start_tag_value_error(detail::Reason& reason,
                                               const std::vector<const XMLAttr*>& attributes) {
        reason.value = "";
        bool about_emptiness = reason.text.starts_with("is empty");
        for (const XMLAttr* attribute : attributes) {
            if (about_emptiness && *attribute->getValue() != 0) continue;
            reason.text = about_emptiness ? "attribute '" + utf8(attribute->getQName()) + "' " + reason.text
                                          : "attribute value " + reason.text;
            return;
        }
    }

    // A message cut inside a long value is written again from the element's
    // text and type, when the value it quotes begins that text (an error of
    // an attribute is left as it is).
    void recover_cut_message(detail::Reason& reason) const {
        SchemaValidator* validator = const_cast<IssueCollector*>(this)->schema_validator();
        DatatypeValidator* type = validator ? validator->getCurrentDatatypeValidator() : nullptr;
        if (!type) return;
        auto full = detail::full_value_reason(*type, text_);
        if (!full) return;
        // The cut may have split the last character of the quoted start.
        std::string_view start = *reason.cut_value;
        start.remove_suffix(std::min<std::size_t>(start.size(), 4));
        if (!full->value || !full->value->starts_with(start)) return;
        reason = std::move(*full);
    }

    Position here() const { return {locator_->getLineNumber(), locator_->getColumnNumber()}; }

    xml::TextPosition start_of_tag(Position end_of_tag) {
        if (!tags_) tags_.emplace(text_source_);
        auto position = tags_->start_of_tag(end_of_tag.line, end_of_tag.column);
        if (position.line == 1) position.column -= std::min(position.column - 1, wrapping_length_);
        return position;
    }

    // Where the elements that errors concern start, found only once the
    // document is read and only for those elements, in document order so
    // that the search moves forward through the text once.
    std::unordered_map<int, xml::TextPosition> start_tag_positions() {
        std::vector<int> concerned;
        for (const auto& error : errors_) {
            int node = concerned_node(error);
            if (node >= 0) concerned.push_back(node);
            if (error.child >= 0) concerned.push_back(error.child);
        }
        std::sort(concerned.begin(), concerned.end());
        concerned.erase(std::unique(concerned.begin(), concerned.end()), concerned.end());
        std::unordered_map<int, xml::TextPosition> positions;
        for (int node : concerned) positions.emplace(node, start_of_tag(nodes_[node].end_of_tag));
        return positions;
    }

    // The processor names an unexpected child by its local name when it has
    // a declaration; the finding names it as the document writes it. Gives
    // the child.
    int name_child_as_written(int parent, detail::Reason& reason) {
        int child = refused_child(parent, reason.subject);
        unexpected_children_.try_emplace(parent, child);
        if (child < 0) return child;
        const std::string& written = name(nodes_[child].name);
        if (written == reason.subject) return child;
        const std::string quoted = "element '" + reason.subject + "'";
        if (reason.text.starts_with(quoted)) reason.text.replace(0, quoted.size(), "element '" + written + "'");
        reason.subject = written;
        return child;
    }

    std::vector<int> children_of(int parent) const {
        std::vector<int> children;
        for (int child = nodes_[parent].last_child; child >= 0; child = nodes_[child].previous_sibling)
            children.push_back(child);
        std::reverse(children.begin(), children.end());
        return children;
    }

    // Whether the processor names `child` by `subject`: an element without
    // declaration by its name as written, any other by its local name.
    bool named_as(int child, const std::string& subject) const {
        const std::string& written = name(nodes_[child].name);
        return nodes_[child].rejected ? written == subject : local_part(written) == subject;
    }

    // The child of `parent` that the processor found not allowed where it
    // stands: the first one the parent's content model refuses, found as the
    // processor found it; failing that, the first child it could have named.
    int refused_child(int parent, const std::string& subject) const {
        std::vector<int> children = children_of(parent);
        if (auto index = first_refused(parent, children); index && *index < children.size() &&
                                                           named_as(children[*index], subject))
            return children[*index];
        for (int child : children)
            if (nodes_[child].rejected && named_as(child, subject)) return child;
        for (int child : children)
            if (named_as(child, subject)) return child;
        return -1;
    }

    std::optional<std::size_t> first_refused(int parent, const std::vector<int>& children) const {
        const Node& node = nodes_[parent];
        XMLContentModel* model = node.type ? node.type->getContentModel() : nullptr;
        if (!model && node.declaration) model = const_cast<XMLElementDecl*>(node.declaration)->getContentModel();
        if (!model) return std::nullopt;
        std::vector<QName*> names;
        for (int child : children) {
            if (!nodes_[child].declaration) return std::nullopt;
            names.push_back(const_cast<QName*>(nodes_[child].declaration->getElementName()));
        }
        XMLSize_t failure = 0;
        if (model->validateContent(names.data(), names.size(), scanner_.getEmptyNamespaceId(), &failure,
                                   scanner_.getMemoryManager()))
            return std::nullopt;
        return failure;
    }

    // The processor leaves occurrence marks out of the models it quotes and
    // does not say which child is required instead; the schema's own model
    // tells.
    void quote_declared_model(int node, detail::Reason& reason) {
        const detail::ContentModels& models = schema_.declared_content_models();
        if (node >= 0) name_required_child(node, models, reason);
        auto declared = models.declared_form(reason.model);
        if (!declared) return;
        auto at = reason.text.rfind("'" + reason.model + "'");
        if (at != std::string::npos) reason.text.replace(at + 1, reason.model.size(), *declared);
    }

    void name_required_child(int node, const detail::ContentModels& models, detail::Reason& reason) {
        std::vector<std::string> children;
        for (int child = nodes_[node].last_child; child >= 0; child = nodes_[child].previous_sibling)
            children.push_back(local_part(name(nodes_[child].name)));
        std::reverse(children.begin(), children.end());
        auto departure = models.departure(reason.model, children);
        if (!departure) return;
        std::string names;
        for (const auto& element : departure->required)
            names += (names.empty() ? "'" : ", '") + written_name(node, element) + "'";
        std::size_t model_part = reason.text.find("; the content model is");
        if (model_part == std::string::npos) return;
        std::string rest = reason.text.substr(model_part);
        bool several = departure->required.size() > 1;
        if (reason.kind == detail::ReasonKind::missing_child && departure->position == children.size()) {
            reason.text = (several ? "a required child element is missing, one of " + names
                                   : "the required child element " + names + " is missing") +
                          rest;
        } else if (reason.kind == detail::ReasonKind::unexpected_child && departure->position < children.size() &&
                   children[departure->position] == local_part(reason.subject)) {
            reason.text = reason.text.substr(0, model_part) + "; expected here is " + (several ? "one of " : "") +
                          names + rest;
        }
    }

    static std::string local_part(const std::string& name) { return name.substr(name.find(':') + 1); }

    // An element the document does not hold, named with the prefix its
    // parent uses when it shares the parent's namespace.
    std::string written_name(int parent, const detail::ModelElement& element) const {
        const std::string& parent_name = name(nodes_[parent].name);
        auto colon = parent_name.find(':');
        if (name(nodes_[parent].namespace_uri) != element.namespace_uri || colon == std::string::npos)
            return element.local_name;
        return parent_name.substr(0, colon + 1) + element.local_name;
    }

    bool named_by_parent(int node) const {
        int parent = nodes_[node].parent;
        if (parent < 0 || !counts(parent)) return false;
        auto named = unexpected_children_.find(parent);
        return named != unexpected_children_.end() && named->second == node;
    }

    bool counts(int node) const {
        while (node >= 0 && nodes_[node].depth > root_depth_) node = nodes_[node].parent;
        return node >= 0 && nodes_[node].depth == root_depth_;
    }

    std::string path_of(int node) {
        std::vector<int> chain;
        for (; node >= 0 && nodes_[node].depth >= root_depth_; node = nodes_[node].parent) chain.push_back(node);
        std::string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Node& step = nodes_[*it];
            if (step.parent >= 0) count_children(step.parent);
            path += '/';
            path += name(step.name);
            if (step.has_namesakes) path += "[" + std::to_string(step.ordinal) + "]";
        }
        return path;
    }

    // Numbers the children of `parent` among their namesakes, once.
    void count_children(int parent) {
        if (nodes_[parent].children_counted) return;
        nodes_[parent].children_counted = true;
        std::vector<int> children;
        for (int child = nodes_[parent].last_child; child >= 0; child = nodes_[child].previous_sibling)
            children.push_back(child);
        std::unordered_map<std::uint32_t, std::uint32_t> seen;
        for (auto it = children.rbegin(); it != children.rend(); ++it) nodes_[*it].ordinal = ++seen[nodes_[*it].name];
        for (int child : children) nodes_[child].has_namesakes = seen[nodes_[child].name] > 1;
    }

    SAX2XMLReader& reader_;
    XMLScanner& scanner_;
    SchemaValidator* schema_validator_ = nullptr;  // found on first use
    xml::XercesErrorReporter reporter_{[this](xml::XercesError e) { error(e); }};
    struct Reference {
        std::size_t order;  // among the IDs referred to
        int node;           // the element whose attribute first refers to it
    };
    TextMap<Reference> first_references_;  // IDs referred to by attributes
    std::optional<std::size_t> refused_cdata_;  // the last error, when it may concern a CDATA section
    DTDGrammar* document_type_ = nullptr;    // when it gives attributes defaults
    bool document_type_read_ = false;
    const Locator* locator_;
    const detail::SchemaProcessorState& schema_;
    int root_depth_;
    int first_root_ = -1;
    std::string_view text_source_;
    std::optional<xml::StartTagLocator> tags_;  // made when the first position is asked for
    std::size_t wrapping_length_;
    std::vector<Node> nodes_;
    // The child a node's content model error names (-1: none was found);
    // few nodes have one.
    std::unordered_map<int, int> unexpected_children_;
    std::vector<int> open_;
    detail::XercesString text_;  // text of the innermost element since its last tag
    detail::NameTable name_table_;  // element and namespace names
    // The same in UTF-8, when asked for; a deque, so that growing it keeps
    // the names handed out before valid.
    mutable std::deque<std::optional<std::string>> names_;
    struct RecentName {
        const XMLElementDecl* declaration = nullptr;
        std::uint32_t id = 0;
    };
    std::array<RecentName, 512> recent_names_{};  // a schema's elements fit with room to spare
    std::u16string qualified_name_;  // room to put a name together
    std::vector<std::pair<unsigned int, std::uint32_t>> namespace_ids_;  // by the scanner's number
    std::vector<Error> errors_;
};

// The collector takes the scanner's events in place of SAX ones, and its
// errors, for as long as the parse lasts.
void parse(SAX2XMLReader& reader, IssueCollector& collector, std::string_view text) {
    reader.installAdvDocHandler(&collector);
    struct Removal {
        SAX2XMLReader& reader;
        IssueCollector& collector;
        ~Removal() { reader.removeAdvDocHandler(&collector); }
    } removal{reader, collector};
    xml::xerces::read(reader, text, &collector.reporter());
}

// Failures of the text are parse errors, placed in the text as it was read.
template <typename Reading>
void as_parse_errors(Reading reading) {
    try {
        reading();
    } catch (const xml::NotWellFormed& e) {
        throw ParseError(e.line, e.column, e.reason);
    }
}

// Start and end tags of the ancestors a schema path names above its last
// element, each bound to a prefix of its own.
struct Wrapping {
    std::string start;
    std::string end;
    int depth = 0;
};

Wrapping wrapping_for(const std::string& schema_path, const xml::NamespaceMap& namespaces) {
    std::vector<std::string> steps;
    for (std::size_t start = 1; start <= schema_path.size();) {
        std::size_t slash = schema_path.find('/', start);
        if (slash == std::string::npos) slash = schema_path.size();
        steps.push_back(schema_path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!schema_path.starts_with('/') || steps.empty())
        throw ValueError("'" + schema_path + "' is not a schema path.");
    Wrapping wrapping;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const std::string& step = steps[i];
        auto colon = step.find(':');
        std::string prefix = colon == std::string::npos ? "" : step.substr(0, colon);
        std::string local = colon == std::string::npos ? step : step.substr(colon + 1);
        auto uri = namespaces.find(prefix);
        if (!uri) throw ValueError("The schema path '" + schema_path + "' uses the unknown prefix '" + prefix + "'.");
        std::string own_prefix = "calyra" + std::to_string(i);
        wrapping.start += "<" + own_prefix + ":" + local + " xmlns:" + own_prefix + "=\"" + *uri + "\">";
        wrapping.end = "</" + own_prefix + ":" + local + ">" + wrapping.end;
        ++wrapping.depth;
    }
    return wrapping;
}

std::unique_ptr<SAX2XMLReader> make_instance_reader(const detail::SchemaProcessorState& state, bool validate) {
    return xml::xerces::make_reader(xml::xerces::ReaderKind::instance, state.grammar_pool.get(), validate);
}

}  // namespace

void SchemaProcessor::validate(std::string_view text, const std::optional<std::string>& schema_path,
                               const std::function<bool(const ValidationIssue&)>& on_issue) const {
    if (!schema_path) {
        auto kept = state_->idle_readers.take();
        if (!kept.reader) kept.reader = make_instance_reader(*state_, true);
        IssueCollector collector(*kept.reader, *state_, 0, text);
        // A reader whose parse ended in an exception is not used again.
        as_parse_errors([&] { parse(*kept.reader, collector, text); });
        state_->idle_readers.give_back(std::move(kept));
        collector.report(on_issue);
        return;
    }
    // The processor validates from global declarations only, so a fragment
    // is placed inside its ancestors; only its own errors are kept. Its
    // well-formedness is checked alone first, so that positions in parse
    // errors are those of the fragment's own text.
    Wrapping wrapping = wrapping_for(*schema_path, state_->namespaces);
    {
        auto reader = make_instance_reader(*state_, false);
        detail::WellFormedness check;
        reader->setContentHandler(&check);
        as_parse_errors([&] { xml::xerces::read(*reader, text); });
    }
    std::string wrapped = wrapping.start;
    wrapped += text;
    wrapped += wrapping.end;
    auto reader = make_instance_reader(*state_, true);
    IssueCollector collector(*reader, *state_, wrapping.depth, wrapped, wrapping.start.size());
    as_parse_errors([&] { parse(*reader, collector, wrapped); });
    collector.report(on_issue);
}

}  // namespace calyra::xsd
