#include "xsd/full_value_message.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLMsgLoader.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/KVStringPair.hpp>
#include <xercesc/util/regx/RegularExpression.hpp>
#include <xercesc/validators/datatype/DatatypeValidator.hpp>
#include <xercesc/validators/datatype/InvalidDatatypeValueException.hpp>
#include <xercesc/validators/schema/SchemaSymbols.hpp>

#include <memory>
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

// The processor's message `code` with `value` as its first part and
// `second` (if any) as its second, in a buffer as long as it takes. Markers
// stand in for both while the message text is loaded; a message that needs
// a second part none was given for cannot be told.
std::optional<std::string> message(XMLExcepts::Codes code, const XercesString& value, const XMLCh* second) {
    std::unique_ptr<XMLMsgLoader> loader(XMLPlatformUtils::loadMsgSet(XMLUni::fgExceptDomain));
    if (!loader) return std::nullopt;
    const XMLCh value_marker[] = {0x1, 0};
    const XMLCh second_marker[] = {0x2, 0};
    XMLCh text[1024];
    if (!loader->loadMsg(code, text, 1023, value_marker, second_marker)) return std::nullopt;
    std::string out = utf8(text);
    auto at = out.find('\x02');
    if (at != std::string::npos) {
        if (!second) return std::nullopt;
        out.replace(at, 1, utf8(second));
    }
    at = out.find('\x01');
    if (at == std::string::npos) return std::nullopt;
    return out.replace(at, 1, utf8(value.c_str(), value.size()));
}

}  // namespace

std::optional<std::string> full_value_message(DatatypeValidator& type, const XercesString& content) {
    XercesString value = normalised(type, content);
    try {
        // Without a validation context, IDs and references are checked
        // without being recorded a second time.
        type.validate(value.c_str(), nullptr, XMLPlatformUtils::fgMemoryManager);
    } catch (const InvalidDatatypeValueException& e) {
        const XMLCh* pattern = nullptr;
        if (e.getCode() == XMLExcepts::VALUE_NotMatch_Pattern) {
            pattern = broken_pattern(type, value.c_str());
            if (!pattern) return std::nullopt;
        }
        return message(e.getCode(), value, pattern);
    } catch (const XMLException&) {
    }
    return std::nullopt;
}

}  // namespace calyra::xsd::detail
