#include "xsd/full_value_message.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/KVStringPair.hpp>
#include <xercesc/util/regx/RegularExpression.hpp>
#include <xercesc/validators/datatype/DatatypeValidator.hpp>
#include <xercesc/validators/datatype/InvalidDatatypeValueException.hpp>
#include <xercesc/validators/schema/SchemaSymbols.hpp>

#include <vector>

namespace calyra::xsd::detail {

using namespace xercesc;

namespace {

bool is_xml_space(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The value the processor checks: the text with white space replaced or
// collapsed as the type says.
XercesString normalised(const DatatypeValidator& type, const XercesString& content) {
    if (type.getWSFacet() == DatatypeValidator::PRESERVE) return content;
    XercesString out;
    out.reserve(content.size());
    bool collapse = type.getWSFacet() == DatatypeValidator::COLLAPSE;
    bool pending_space = false;
    for (XMLCh c : content) {
        if (!is_xml_space(c)) {
            if (pending_space && !out.empty()) out += u' ';
            pending_space = false;
            out += c;
        } else if (collapse) {
            pending_space = true;
        } else {
            out += u' ';
        }
    }
    return out;
}

// The pattern that refuses `value`: the processor checks the patterns of
// the base types before those of the types derived from them.
const XMLCh* broken_pattern(DatatypeValidator& type, const XMLCh* value) {
    std::vector<const XMLCh*> patterns;
    for (DatatypeValidator* level = &type; level; level = level->getBaseValidator()) {
        const auto* facets = level->getFacets();
        const KVStringPair* pattern = facets ? facets->get(SchemaSymbols::fgELT_PATTERN) : nullptr;
        if (pattern) patterns.push_back(pattern->getValue());
    }
    for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
        RegularExpression expression(*it, SchemaSymbols::fgRegEx_XOption);
        if (!expression.matches(value)) return *it;
    }
    return nullptr;
}

}  // namespace

std::optional<Reason> full_value_reason(DatatypeValidator& type, const XercesString& content) {
    XercesString value = normalised(type, content);
    try {
        // Without a validation context, IDs and references are checked
        // without being recorded a second time.
        type.validate(value.c_str(), nullptr, XMLPlatformUtils::fgMemoryManager);
    } catch (const InvalidDatatypeValueException& e) {
        std::vector<std::string> parts{utf8(value.c_str(), value.size())};
        if (e.getCode() == XMLExcepts::VALUE_NotMatch_Pattern) {
            const XMLCh* pattern = broken_pattern(type, value.c_str());
            if (!pattern) return std::nullopt;
            parts.push_back(utf8(pattern));
        }
        // The other parts of a message (facet values, say) are not known here.
        auto needed = xml::MessageCatalogue::xerces().part_count(xml::XercesDomain::value, e.getCode());
        if (!needed || *needed > parts.size()) return std::nullopt;
        auto reason = reword_value_error(e.getCode(), parts);
        if (reason) reason->text = single_line(reason->text);
        return reason;
    } catch (const XMLException&) {
    }
    return std::nullopt;
}

}  // namespace calyra::xsd::detail
