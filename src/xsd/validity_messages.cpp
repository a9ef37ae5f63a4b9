/*
 * Turns an error reported by the schema processor into a Reason: a one-line text with, where it
 * applies, the offending value, a kind and the structural details callers sort by. An error passes
 * through up to three stages: the rewording switches, one for validity codes and one for value
 * codes, then the tables of the processor's own English wordings, and last the raw message. The
 * first two stages work from the parts the message catalogue recovers from the text, so a message
 * that yields no parts goes straight to the raw one. Whatever stage answers, line breaks and other
 * control characters are escaped at the end. No state is kept here apart from the constant tables.
 */
#include "xsd/validity_messages.h"

#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <algorithm>
#include <utility>

#include "xml/one_line.h"

namespace calyra::xsd::detail {

using namespace xercesc;

namespace {

// How the processor's messages read in English, for the errors that keep
// its own words: the reason is the message with a full stop.
struct Wording {
    // Numbered by XMLValid in the first table and by XMLExcepts in the second. The two
    // enumerations count independently, so the same number can stand for different errors and a
    // code means nothing without its domain.
    unsigned code;
    const char* text;  // {0}, {1}, ... stand for the message's parts
};

// Looked up only after reword_validity has returned nothing for a code. The texts carry no closing
// full stop because with_full_stop adds it after the parts are filled in. An entry such as "{0}"
// passes the message's single part through as the whole reason. The placeholder numbers must
// follow the order of the parts in the processor's message, or values land in the wrong places.
constexpr Wording VALIDITY_WORDING[] = {
        {XMLValid::ElementNotDefined, "no declaration found for element '{0}'"},
        {XMLValid::AttNotDefined, "no declaration found for attribute '{0}'"},
        {XMLValid::NotationNotDeclared, "notation '{0}' is referenced but was never declared"},
        {XMLValid::RootElemNotLikeDocType, "root element differs from that declared in DOCTYPE"},
        {XMLValid::RequiredAttrNotProvided, "missing required attribute '{0}'"},
        {XMLValid::ElementNotValidForContent, "element '{0}' is not allowed for content model '{1}'"},
        {XMLValid::BadIDAttrDefType, "ID attribute must be #IMPLIED or #REQUIRED"},
        {XMLValid::InvalidEmptyAttValue, "attribute cannot have empty value"},
        {XMLValid::ElementAlreadyExists, "element '{0}' has already been declared"},
        {XMLValid::MultipleIdAttrs, "element '{0}' has more than one ID attribute"},
        {XMLValid::ReusedIDValue, "ID value '{0}' has already been used"},
        {XMLValid::IDNotDeclared, "ID attribute '{0}' is referenced but was never declared"},
        {XMLValid::UnknownNotRefAttr, "attribute '{0}' refers to undeclared notation '{1}'"},
        {XMLValid::UndeclaredElemInDocType, "element '{0}' is specified in DOCTYPE but was never declared"},
        {XMLValid::EmptyNotValidForContent, "empty content is not valid for content model '{0}'"},
        {XMLValid::AttNotDefinedForElement, "attribute '{0}' is not declared for element '{1}'"},
        {XMLValid::BadEntityRefAttr, "value '{0}' for attribute '{1}' of type ENTITY/ENTITIES must refer to external, unparsed entity"},
        {XMLValid::UnknownEntityRefAttr, "attribute '{0}' refers to unknown entity '{1}'"},
        {XMLValid::ColonNotValidWithNS, "attribute of type ID/IDREF/IDREFS/ENTITY/ENTITIES/NOTATION cannot contain colon when namespaces are enabled"},
        {XMLValid::NotEnoughElemsForCM, "missing elements in content model '{0}'"},
        {XMLValid::NoCharDataInCM, "no character data is allowed by content model"},
        {XMLValid::DoesNotMatchEnumList, "value '{0}' for attribute '{1}' does not match its type's defined enumeration or notation list"},
        {XMLValid::AttrValNotName, "value '{0}' for attribute '{1}' is invalid Name or NMTOKEN value"},
        {XMLValid::NoMultipleValues, "attribute '{0}' does not allow multiple values"},
        {XMLValid::NotSameAsFixedValue, "attribute '{0}' has value '{1}' that does not match its #FIXED value '{2}'"},
        {XMLValid::RepElemInMixed, "element types cannot be duplicated in mixed content model"},
        {XMLValid::FeatureUnsupported, "{0} is not supported"},
        {XMLValid::GroupContentRestricted, "'{0}' is not allowed in the {1} compositor; only element, group, choice, sequence, and any are allowed"},
        {XMLValid::UnknownBaseDatatype, "base type '{0}' not found in '{1}' definition"},
        {XMLValid::NoContentForRef, "{0} declaration with 'ref' attribute cannot have content"},
        {XMLValid::DatatypeError, "{0}"},
        {XMLValid::ProhibitedAttributePresent, "prohibited attribute '{0}' is present"},
        {XMLValid::IllegalXMLSpace, "illegal 'xml:space' declaration"},
        {XMLValid::WrongTargetNamespace, "schema document '{0}' has different target namespace from the one specified in instance document '{1}'"},
        {XMLValid::SimpleTypeHasChild, "element '{0}' is of simple type and cannot have elements in its content"},
        {XMLValid::NoDatatypeValidatorForSimpleType, "unable to find validator for simple type of element '{0}'"},
        {XMLValid::GrammarNotFound, "grammar not found for namespace '{0}'"},
        {XMLValid::DisplayErrorMessage, "{0}"},
        {XMLValid::NillNotAllowed, "'xsi:nil' specified for non-nillable element '{0}'"},
        {XMLValid::NilAttrNotEmpty, "element '{0}' is nil and must be empty"},
        {XMLValid::FixedDifferentFromActual, "content of element '{0}' differs from its declared fixed value"},
        {XMLValid::NoDatatypeValidatorForAttribute, "unable to find validator for simple type of attribute '{0}'"},
        {XMLValid::GenericError, "error during schema scan"},
        {XMLValid::ElementNotQualified, "element '{0}' must be qualified"},
        {XMLValid::ElementNotUnQualified, "element '{0}' must be unqualified"},
        {XMLValid::VC_IllegalRefInStandalone, "reference to external entity declaration '{0}' is not allowed in standalone document"},
        {XMLValid::NoDefAttForStandalone, "attribute '{0}' in element '{1}' has default value and must be specified in standalone document"},
        {XMLValid::NoAttNormForStandalone, "attribute '{0}' must not be changed by normalization in standalone document"},
        {XMLValid::NoWSForStandalone, "whitespace must not occur between externally declared elements with element content in standalone document"},
        {XMLValid::VC_EntityNotFound, "entity '{0}' not found"},
        {XMLValid::PartialMarkupInPE, "partial markup in parameter entity replacement text"},
        {XMLValid::DatatypeValidationFailure, "failed to validate '{0}'"},
        {XMLValid::UniqueParticleAttributionFail, "complex type '{0}' violates the unique particle attribution rule in its components '{1}' and '{2}'"},
        {XMLValid::NoAbstractInXsiType, "abstract type '{0}' cannot be used in 'xsi:type'"},
        {XMLValid::NoDirectUseAbstractElement, "element '{0}' is abstract; use non-abstract member of its substitution group instead"},
        {XMLValid::NoUseAbstractType, "type of element '{0}' is abstract; use 'xsi:type' to specify non-abstract type instead"},
        {XMLValid::BadXsiType, "type '{0}' specified in 'xsi:type' cannot be resolved"},
        {XMLValid::NonDerivedXsiType, "type '{0}' specified in 'xsi:type' does not derive from type of element '{1}'"},
        {XMLValid::ElemNoSubforBlock, "element '{0}' does not permit substitution"},
        {XMLValid::TypeNoSubforBlock, "complex type '{0}' does not permit substitution"},
        {XMLValid::AttributeNotQualified, "attribute '{0}' must be qualified"},
        {XMLValid::AttributeNotUnQualified, "attribute '{0}' must be unqualified"},
        {XMLValid::IC_FieldMultipleMatch, "identity constraint field matches more than one value within the scope of its selector; field must match unique value"},
        {XMLValid::IC_UnknownField, "unknown identity constraint field"},
        {XMLValid::IC_AbsentKeyValue, "element '{0}' has identity constraint key with no value"},
        {XMLValid::IC_KeyNotEnoughValues, "element '{0}' does not have enough values for identity constraint key '{1}'"},
        {XMLValid::IC_KeyMatchesNillable, "element '{0}' declares identity constraint key that matches nillable element"},
        {XMLValid::IC_DuplicateUnique, "element '{0}' declares duplicate identity constraint unique values"},
        {XMLValid::IC_DuplicateKey, "element '{0}' declares duplicate identity constraint key values"},
        {XMLValid::IC_KeyRefOutOfScope, "keyref '{0}' refers to out of scope key/unique"},
        {XMLValid::IC_KeyNotFound, "identity constraint key for element '{0}' not found"},
        {XMLValid::NonWSContent, "non-whitespace characters are not allowed in schema declarations other than appinfo and documentation"},
        {XMLValid::EmptyElemNotationAttr, "element '{0}' declared EMPTY but has attribute '{1}' of type NOTATION"},
        {XMLValid::EmptyElemHasContent, "element '{0}' declared EMPTY and cannot have content, not even entity references, comments, PIs, or whitespaces"},
        {XMLValid::ElemOneNotationAttr, "element '{0}' has more than one attribute of type NOTATION"},
        {XMLValid::AttrDupToken, "attribute '{0}' has non-distinct token '{1}'"},
        {XMLValid::ElemChildrenHasInvalidWS, "content model of element '{0}' does not allow escaped whitespaces"},
};

// The counterpart for the value domain, used for codes reword_value_error leaves alone. A reason
// built from here keeps the value inside the sentence, so Reason::value stays unset:
// VALUE_NOTATION_Invalid with the part "a b" gives "NOTATION 'a b' must be valid QName."
constexpr Wording VALUE_WORDING[] = {
        {XMLExcepts::VALUE_NotMatch_Pattern, "value '{0}' does not match regular expression facet '{1}'"},
        {XMLExcepts::VALUE_Not_Base64, "value '{0}' is invalid Base64-encoded binary"},
        {XMLExcepts::VALUE_Not_HexBin, "value '{0}' is invalid Hex-encoded binary"},
        {XMLExcepts::VALUE_GT_maxLen, "value '{0}' has length '{1}' which exceeds maxLength facet value '{2}'"},
        {XMLExcepts::VALUE_LT_minLen, "value '{0}' has length '{1}' which is less than minLength facet value '{2}'"},
        {XMLExcepts::VALUE_NE_Len, "value '{0}' has length '{1}' which is not equal to length facet value '{2}'"},
        {XMLExcepts::VALUE_NotIn_Enumeration, "value '{0}' not in enumeration"},
        {XMLExcepts::VALUE_exceed_totalDigit, "value '{0}' has '{1}' total digits which exceeds totalDigits facet value '{2}'"},
        {XMLExcepts::VALUE_exceed_fractDigit, "value '{0}' has '{1}' fraction digits which exceeds fractionDigits facet value '{2}'"},
        {XMLExcepts::VALUE_exceed_maxIncl, "value '{0}' must be less than or equal to maxInclusive facet value '{1}'"},
        {XMLExcepts::VALUE_exceed_maxExcl, "value '{0}' must be less than maxExclusive facet value '{1}'"},
        {XMLExcepts::VALUE_exceed_minIncl, "value '{0}' must be greater than or equal to minInclusive facet value '{1}'"},
        {XMLExcepts::VALUE_exceed_minExcl, "value '{0}' must be greater than or equal to minExclusive facet value '{1}'"},
        {XMLExcepts::VALUE_WS_replaced, "value '{0}' is not whitespace replaced"},
        {XMLExcepts::VALUE_WS_collapsed, "value '{0}' is not whitespace collapsed"},
        {XMLExcepts::VALUE_Invalid_NCName, "value '{0}' is invalid NCName"},
        {XMLExcepts::VALUE_Invalid_Name, "value '{0}' is invalid {1}"},
        {XMLExcepts::VALUE_ID_Not_Unique, "ID value '{0}' is not unique"},
        {XMLExcepts::VALUE_ENTITY_Invalid, "value '{0}' is invalid ENTITY"},
        {XMLExcepts::VALUE_QName_Invalid, "value '{0}' is invalid QName"},
        {XMLExcepts::VALUE_NOTATION_Invalid, "NOTATION '{0}' must be valid QName"},
        {XMLExcepts::VALUE_no_match_memberType, "value '{0}' does not match any member types of the union"},
        {XMLExcepts::VALUE_URI_Malformed, "value '{0}' is invalid anyURI"},
        {XMLExcepts::XMLNUM_emptyString, "empty string encountered"},
        {XMLExcepts::XMLNUM_WSString, "string contains only whitespaces"},
        {XMLExcepts::XMLNUM_2ManyDecPoint, "more than one decimal point encountered"},
        {XMLExcepts::XMLNUM_Inv_chars, "invalid character encountered"},
        {XMLExcepts::XMLNUM_null_ptr, "NULL pointer encountered"},
        {XMLExcepts::XMLNUM_DBL_FLT_InvalidType, "internal error while validating '{0}'"},
        {XMLExcepts::DateTime_dt_invalid, "invalid dateTime value '{0}'"},
        {XMLExcepts::DateTime_dt_missingT, "missing 'T' separator in dateTime value '{0}'"},
        {XMLExcepts::DateTime_gDay_invalid, "invalid gDay value '{0}'"},
        {XMLExcepts::DateTime_gMth_invalid, "invalid gMonth value '{0}'"},
        {XMLExcepts::DateTime_gMthDay_invalid, "invalid gMonthDay value '{0}'"},
        {XMLExcepts::DateTime_dur_invalid, "invalid duration value '{0}'"},
        {XMLExcepts::DateTime_dur_Start_dashP, "duration value '{0}' must start with '-' or 'P'"},
        {XMLExcepts::DateTime_dur_noP, "duration value '{0}' must contain 'P'"},
        {XMLExcepts::DateTime_dur_DashNotFirst, "duration value '{0}' can contain '-' only as the first character"},
        {XMLExcepts::DateTime_dur_inv_b4T, "duration value '{0}' contains invalid text before 'T'"},
        {XMLExcepts::DateTime_dur_NoTimeAfterT, "duration value '{0}' has no time component after 'T'"},
        {XMLExcepts::DateTime_dur_NoElementAtAll, "duration value '{0}' must have at least one component"},
        {XMLExcepts::DateTime_dur_inv_seconds, "duration value '{0}' must have at least one digit after '.'"},
        {XMLExcepts::DateTime_date_incomplete, "incomplete date value '{0}'"},
        {XMLExcepts::DateTime_date_invalid, "invalid date value '{0}'"},
        {XMLExcepts::DateTime_time_incomplete, "incomplete time value '{0}'"},
        {XMLExcepts::DateTime_time_invalid, "invalid time value '{0}'"},
        {XMLExcepts::DateTime_ms_noDigit, "expected fractional seconds after '.' in time value '{0}'"},
        {XMLExcepts::DateTime_ym_incomplete, "incomplete gYearMonth value '{0}'"},
        {XMLExcepts::DateTime_ym_invalid, "invalid gYearMonth value '{0}'"},
        {XMLExcepts::DateTime_year_invalid, "invalid gYear value '{0}'"},
        {XMLExcepts::DateTime_year_tooShort, "year value '{0}' must follow 'CCYY' format"},
        {XMLExcepts::DateTime_year_leadingZero, "invalid leading zero in gYear value '{0}'"},
        {XMLExcepts::DateTime_ym_noMonth, "month component missing in gYearMonth value '{0}'"},
        {XMLExcepts::DateTime_tz_noUTCsign, "time zone expected in '{0}'"},
        {XMLExcepts::DateTime_tz_stuffAfterZ, "unexpected text after 'Z' in time zone value '{0}'"},
        {XMLExcepts::DateTime_tz_invalid, "invalid time zone value '{0}'"},
        {XMLExcepts::DateTime_year_zero, "illegal year value '{0}'"},
        {XMLExcepts::DateTime_mth_invalid, "month value '{0}' must be between 1 and 12"},
        {XMLExcepts::DateTime_day_invalid, "day value '{0}' must be between 1 and {1}"},
        {XMLExcepts::DateTime_hour_invalid, "hours value '{0}' must be between 0 and 23"},
        {XMLExcepts::DateTime_min_invalid, "minutes value '{0}' must be between 0 and 59"},
        {XMLExcepts::DateTime_second_invalid, "seconds value '{0}' must be between 0 and 60"},
        {XMLExcepts::DateTime_tz_hh_invalid, "minutes value '{0}' must be between 0 and 59"},
        {XMLExcepts::VALUE_QName_Invalid2, "undefined prefix in QName value '{0}'"},
};

// Taking the array by reference lets N be deduced, so both tables can be searched without passing
// a size. The search is linear and the first entry with the code wins, so a second entry for the
// same code would have no effect. Yields nullptr for an unlisted code, which the caller must test;
// otherwise the pointer is to a string literal and stays valid for the whole run.
template <std::size_t N>
const char* wording_of(const Wording (&table)[N], unsigned code) {
    auto found = std::find_if(std::begin(table), std::end(table), [&](const Wording& w) { return w.code == code; });
    return found == std::end(table) ? nullptr : found->text;
}

// Replaces {0} to {9} by the parts in a single pass over the wording. Inserted text is not scanned
// again, so a document value that itself contains "{1}" comes out unchanged. For example, "day
// value '{0}' must be between 1 and {1}" with the parts "31" and "30" becomes "day value '31' must
// be between 1 and 30".
std::string filled(std::string_view wording, const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < wording.size(); ++i) {
        // The bound on i + 2 is tested before the later characters are read, so a brace near the
        // end of the wording cannot cause a read past it. A placeholder has exactly one digit;
        // anything else, "{10}" included, is copied as plain text.
        if (wording[i] == '{' && i + 2 < wording.size() && wording[i + 2] == '}' && wording[i + 1] >= '0' &&
            wording[i + 1] <= '9') {
            auto part = static_cast<std::size_t>(wording[i + 1] - '0');
            // A placeholder without a matching part vanishes from the output instead of reading
            // outside the vector.
            if (part < parts.size()) out += parts[part];
            // Skips the digit and the closing brace; the loop's own increment steps over the
            // opening one.
            i += 2;
        } else {
            out += wording[i];
        }
    }
    return out;
}

// Empty text stays empty, so no reason consists of a lone full stop. Only the very last character
// counts: a wording that ends in "after '.'" ends in a quote and still gets its stop, while text
// already ending in a full stop is returned as it is.
std::string with_full_stop(std::string text) {
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Bounds-checked access to a message part. An absent part reads as an empty string, so a message
// with fewer parts than a case expects gives a sentence with a gap, not an invalid access.
std::string part(const std::vector<std::string>& parts, std::size_t i) { return i < parts.size() ? parts[i] : ""; }

// Keeps the value apart from the text, which must therefore start with a verb, as in "is not a
// valid URI.", so that it reads on after the quoted value. The kind stays ReasonKind::other.
Reason about_value(std::string text, std::string value) {
    Reason reason;
    reason.text = std::move(text);
    reason.value = std::move(value);
    return reason;
}

// For messages that don't contain the value they complain about. The value stays unset and the
// flag tells the caller to take it from the element or attribute itself; the text is phrased as a
// continuation, just like that of about_value.
Reason about_unquoted_value(std::string text) {
    Reason reason;
    reason.text = std::move(text);
    reason.about_unquoted_value = true;
    return reason;
}

// For a text that is a complete sentence by itself, with no value set apart. Any subject or model
// is filled in afterwards by the cases that have one.
Reason plain(std::string text, ReasonKind kind = ReasonKind::other) {
    Reason reason;
    reason.text = std::move(text);
    reason.kind = kind;
    return reason;
}

// Errors of the validity list, by their parts; nothing for those that keep
// the processor's words.
std::optional<Reason> reword_validity(unsigned code, const std::vector<std::string>& parts) {
    // Taken before the switch because nearly every case uses it; for a message without parts it is
    // simply empty. What it holds depends on the code: an element, an attribute, a namespace, an
    // ID or a content model.
    const std::string first = part(parts, 0);
    switch (code) {
        case XMLValid::ElementNotDefined:
            return plain("element '" + first + "' is not declared in the schema.", ReasonKind::undeclared_element);
        // Here the child comes first and the content model second. The parts "b" and "(a,c)" give
        // "element 'b' is not expected here; the content model is '(a,c)'." with subject "b" and
        // model "(a,c)". Both are also stored as fields so that callers don't have to pick them
        // out of the sentence.
        case XMLValid::ElementNotValidForContent: {
            Reason reason = plain("element '" + first + "' is not expected here; the content model is '" +
                                      part(parts, 1) + "'.",
                                  ReasonKind::unexpected_child);
            reason.subject = first;
            reason.model = part(parts, 1);
            return reason;
        }
        // No child is named in this message, so its first part is already the content model and
        // the subject stays empty.
        case XMLValid::NotEnoughElemsForCM: {
            Reason reason = plain("required child elements are missing; the content model is '" + first + "'.",
                                  ReasonKind::missing_child);
            reason.model = first;
            return reason;
        }
        // An element with no content at all is treated as a case of missing children: it has the
        // same kind and fills in the model the same way, and only the sentence differs.
        case XMLValid::EmptyNotValidForContent: {
            Reason reason =
                plain("the element must not be empty; the content model is '" + first + "'.", ReasonKind::missing_child);
            reason.model = first;
            return reason;
        }
        case XMLValid::NoCharDataInCM:
            return plain("text is not allowed in this element.");
        case XMLValid::RequiredAttrNotProvided:
            return plain("attribute '" + first + "' is required but missing.");
        // A namespace without a grammar has no declarations for its elements either, so this
        // shares the kind of ElementNotDefined. The part is the namespace, not an element name,
        // and for that reason is not stored as the subject.
        case XMLValid::GrammarNotFound:
            return plain("no schema is known for the namespace '" + first + "'.", ReasonKind::undeclared_element);
        // The sentence is nearly what the table would give; the case exists to attach the kind and
        // to hand over the ID as the subject, neither of which a table entry can carry.
        case XMLValid::IDNotDeclared: {
            Reason reason = plain("ID attribute '" + first + "' is referenced but was never declared.",
                                  ReasonKind::unresolved_reference);
            reason.subject = first;
            return reason;
        }
        // Worded exactly like VALUE_ID_Not_Unique in reword_value_error, so a repeated ID reads
        // the same whichever domain reports it.
        case XMLValid::ReusedIDValue:
            return about_value("is used as an ID more than once.", first);
        // The one case with an empty text: the kind alone carries the information. A caller has to
        // look at the kind before showing such a reason, since there is no sentence to show.
        case XMLValid::RootElemNotLikeDocType:
            return plain("", ReasonKind::document_type_rule);
        // Returning nothing sends the code on to VALIDITY_WORDING. AttNotDefined takes this path,
        // for instance, and becomes "no declaration found for attribute 'x'."
        default:
            return std::nullopt;
    }
}

// "is not valid: the <unit> must lie between <low> and <high>."
Reason out_of_range(const char* unit, const std::string& value, const std::string& low, const std::string& high) {
    // The explicit std::string is required, since two C strings cannot be joined with +. With unit
    // "month", value "13" and the limits "1" and "12", the text is "is not valid: the month must
    // lie between 1 and 12." and "13" is kept as the value.
    return about_value(std::string("is not valid: the ") + unit + " must lie between " + low + " and " + high + ".",
                       value);
}

}  // namespace

// Relies on the first part being the refused value for the cases that quote one; further parts are
// facet values, lengths or limits. The code must belong to the value domain, as nothing here can
// check that. Control characters in the parts are not escaped at this point, so a caller using the
// result directly has to pass it through single_line or attribute_value_reason.
std::optional<Reason> reword_value_error(unsigned code, const std::vector<std::string>& parts) {
    const std::string value = part(parts, 0);
    auto quoted = [&](std::string text) { return about_value(std::move(text), value); };
    switch (code) {
        case XMLExcepts::VALUE_NotMatch_Pattern:
            // This is the pattern Xerces itself attaches to its built-in integer type, so users
            // would otherwise be shown a regular expression they never wrote. The comparison is on
            // the exact text: a schema that spells the same pattern gets the integer wording too,
            // and any other spelling is quoted as a pattern.
            if (part(parts, 1) == R"([+\-]?[0-9]+)") return quoted("is not a valid integer.");
            return quoted("does not match the pattern '" + part(parts, 1) + "'.");
        case XMLExcepts::VALUE_Not_Base64:
            return quoted("is not valid Base64-encoded binary data.");
        case XMLExcepts::VALUE_Not_HexBin:
            return quoted("is not valid hex-encoded binary data.");
        case XMLExcepts::VALUE_GT_maxLen:
            // The second part is the actual length and the third the facet. The parts "abcdef",
            // "6" and "5" give "has length 6, more than the maximum length 5." The two length
            // cases below and the two digit cases use the same order.
            return quoted("has length " + part(parts, 1) + ", more than the maximum length " + part(parts, 2) + ".");
        case XMLExcepts::VALUE_LT_minLen:
            return quoted("has length " + part(parts, 1) + ", less than the minimum length " + part(parts, 2) + ".");
        case XMLExcepts::VALUE_NE_Len:
            return quoted("has length " + part(parts, 1) + " instead of the required length " + part(parts, 2) + ".");
        case XMLExcepts::VALUE_NotIn_Enumeration:
            return quoted("is not one of the values the enumeration allows.");
        case XMLExcepts::VALUE_exceed_totalDigit:
            return quoted("has " + part(parts, 1) + " digits, more than the " + part(parts, 2) + " allowed.");
        case XMLExcepts::VALUE_exceed_fractDigit:
            return quoted("has " + part(parts, 1) + " fraction digits, more than the " + part(parts, 2) + " allowed.");
        case XMLExcepts::VALUE_exceed_maxIncl:
            return quoted("is greater than the maximum " + part(parts, 1) + ".");
        case XMLExcepts::VALUE_exceed_maxExcl:
            // An exclusive bound is refused even when the value equals it, so "is greater than"
            // could be untrue: with maxExclusive 10 and the value 10, "must be less than 10."
            // still holds. The same goes for minExclusive below.
            return quoted("must be less than " + part(parts, 1) + ".");
        case XMLExcepts::VALUE_exceed_minIncl:
            return quoted("is less than the minimum " + part(parts, 1) + ".");
        case XMLExcepts::VALUE_exceed_minExcl:
            return quoted("must be greater than " + part(parts, 1) + ".");
        case XMLExcepts::VALUE_WS_replaced:
        case XMLExcepts::VALUE_WS_collapsed:
            return quoted("holds white space that is not allowed here.");
        case XMLExcepts::VALUE_URI_Malformed:
            return quoted("is not a valid URI.");
        case XMLExcepts::VALUE_Invalid_NCName:
            return quoted("is not a valid NCName.");
        case XMLExcepts::VALUE_Invalid_Name:
            // The second part names the kind of name that was expected, so this one case covers
            // several types.
            return quoted("is not a valid " + part(parts, 1) + ".");
        case XMLExcepts::VALUE_ENTITY_Invalid:
            return quoted("is not a valid ENTITY.");
        case XMLExcepts::VALUE_QName_Invalid:
            return quoted("is not a valid QName.");
        case XMLExcepts::VALUE_ID_Not_Unique:
            return quoted("is used as an ID more than once.");
        case XMLExcepts::VALUE_no_match_memberType:
            return quoted("does not match any member type of the union.");
        // Eight codes share one sentence, since the value is shown beside it. The cases further
        // down say more because their codes tell which component is wrong.
        case XMLExcepts::DateTime_dt_invalid:
        case XMLExcepts::DateTime_date_invalid:
        case XMLExcepts::DateTime_time_invalid:
        case XMLExcepts::DateTime_gDay_invalid:
        case XMLExcepts::DateTime_gMth_invalid:
        case XMLExcepts::DateTime_gMthDay_invalid:
        case XMLExcepts::DateTime_ym_invalid:
        case XMLExcepts::DateTime_year_invalid:
            return quoted("is not a valid date or time.");
        case XMLExcepts::DateTime_dur_invalid:
            return quoted("is not a valid duration.");
        case XMLExcepts::DateTime_dt_missingT:
            return quoted("is not a valid dateTime: the 'T' is missing.");
        case XMLExcepts::DateTime_dur_Start_dashP:
            return quoted("is not a valid duration: it must start with '-' or 'P'.");
        case XMLExcepts::DateTime_dur_noP:
            return quoted("is not a valid duration: it must contain 'P'.");
        case XMLExcepts::DateTime_dur_DashNotFirst:
            return quoted("is not a valid duration: it can contain '-' only as the first character.");
        case XMLExcepts::DateTime_dur_inv_b4T:
            return quoted("is not a valid duration: it contains invalid text before 'T'.");
        case XMLExcepts::DateTime_dur_NoTimeAfterT:
            return quoted("is not a valid duration: it has no time component after 'T'.");
        case XMLExcepts::DateTime_dur_NoElementAtAll:
            return quoted("is not a valid duration: it must have at least one component.");
        case XMLExcepts::DateTime_dur_inv_seconds:
            return quoted("is not a valid duration: it must have at least one digit after '.'.");
        case XMLExcepts::DateTime_date_incomplete:
            return quoted("is an incomplete date.");
        case XMLExcepts::DateTime_time_incomplete:
            return quoted("is an incomplete time.");
        case XMLExcepts::DateTime_ym_incomplete:
            return quoted("is an incomplete gYearMonth.");
        case XMLExcepts::DateTime_ms_noDigit:
            return quoted("is not a valid time: digits must follow the '.'.");
        case XMLExcepts::DateTime_year_tooShort:
            return quoted("is not valid: the year needs at least four digits.");
        case XMLExcepts::DateTime_year_leadingZero:
            return quoted("is not a valid year: it has a leading zero.");
        case XMLExcepts::DateTime_ym_noMonth:
            return quoted("is not a valid gYearMonth: the month is missing.");
        case XMLExcepts::DateTime_tz_noUTCsign:
            return quoted("is not valid: a time zone is expected.");
        case XMLExcepts::DateTime_tz_stuffAfterZ:
            return quoted("has text after the time zone 'Z'.");
        case XMLExcepts::DateTime_tz_invalid:
            return quoted("has an invalid time zone.");
        case XMLExcepts::DateTime_year_zero:
            return quoted("has an invalid year.");
        case XMLExcepts::DateTime_mth_invalid:
            return out_of_range("month", value, "1", "12");
        case XMLExcepts::DateTime_day_invalid:
            // The upper limit comes from the message, unlike the fixed limits of the other
            // components, because the number of days depends on the month. A limit of "30" gives
            // "the day must lie between 1 and 30."
            return out_of_range("day", value, "1", part(parts, 1));
        case XMLExcepts::DateTime_hour_invalid:
            return out_of_range("hours", value, "0", "23");
        case XMLExcepts::DateTime_min_invalid:
        case XMLExcepts::DateTime_tz_hh_invalid:
            return out_of_range("minutes", value, "0", "59");
        case XMLExcepts::DateTime_second_invalid:
            return out_of_range("seconds", value, "0", "60");
        case XMLExcepts::VALUE_QName_Invalid2:
            return quoted("uses a prefix that is not declared.");
        // The number parser's messages have no placeholder for the text it refused, so the value
        // taken from the parts would be empty here. Quoting it would show '' in place of what the
        // document holds; the flag makes the caller look the value up.
        case XMLExcepts::XMLNUM_Inv_chars:
            return about_unquoted_value("holds a character that is not allowed in a number.");
        case XMLExcepts::XMLNUM_emptyString:
            return about_unquoted_value("is empty, but a number is required.");
        // Codes such as XMLNUM_WSString and XMLNUM_2ManyDecPoint end up here. Within
        // reword_validity_error they then get their wording from VALUE_WORDING; a direct caller
        // just receives nothing.
        default:
            return std::nullopt;
    }
}

std::string single_line(std::string_view text) { return xml::one_line(text); }

// Tries the stages in order of preference and always returns a Reason, even for an unknown code or
// domain.
Reason reword_validity_error(const xml::XercesError& error, xml::MessageCatalogue& catalogue) {
    // Recovers the values by reading the message against the catalogue's own text for that code.
    // The result must be tested before use: it is empty when the message could not be taken apart.
    auto parts = catalogue.parts(error.domain, error.code, error.text);
    std::optional<Reason> reworded;
    // The domain decides which switch may interpret the code, and at most one of these two lines
    // applies. An error from any other domain falls through to its raw message.
    if (parts && error.domain == xml::XercesDomain::validity) reworded = reword_validity(error.code, *parts);
    if (parts && error.domain == xml::XercesDomain::value) reworded = reword_value_error(error.code, *parts);
    // Parts are needed here as well, because filling a wording without them would silently drop
    // its placeholders.
    if (!reworded && parts) {
        // The processor's own words, as its English catalogue has them.
        const char* wording = error.domain == xml::XercesDomain::validity ? wording_of(VALIDITY_WORDING, error.code)
                              : error.domain == xml::XercesDomain::value  ? wording_of(VALUE_WORDING, error.code)
                                                                          : nullptr;
        // Built with plain, so the kind is other and no value is set apart, whatever the code.
        if (wording) reworded = plain(with_full_stop(filled(wording, *parts)));
    }
    if (!reworded) {
        // A code this system does not know, or a message cut short.
        reworded = plain(with_full_stop(error.text));
        // Salvages the beginning of the quoted value where the message was cut. It is kept in its
        // own field, not in value, so that a fragment is never taken for the complete value.
        reworded->cut_value = catalogue.cut_first_part(error.domain, error.code, error.text);
    }
    // Done last so that it covers all three stages, including document text inserted through the
    // parts. Only the text is escaped: value, cut_value, subject and model keep their characters
    // as received, which lets callers compare them with the document.
    reworded->text = single_line(reworded->text);
    // Dereferencing the optional gives an lvalue, so without the move the strings would be copied
    // on return.
    return std::move(*reworded);
}

// Joins the pieces that about_value kept apart: attribute "size", value "12x" and the text "is not
// a valid integer." give "attribute 'size': value '12x' is not a valid integer." The text has to
// be such a continuation, as a full sentence would not read on. A reason flagged
// about_unquoted_value shows '' unless the caller sets its value first. The whole line is escaped,
// because the value may still contain line breaks.
std::string attribute_value_reason(std::string_view attribute, const Reason& reason) {
    return single_line("attribute '" + std::string(attribute) + "': value '" + reason.value.value_or("") + "' " +
                       reason.text);
}

}  // namespace calyra::xsd::detail
