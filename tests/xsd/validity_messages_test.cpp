/*
 * Checks that Xerces errors are reworded by their domain, code and parts, whatever words the
 * processor's catalogue uses. Each case is rendered twice, once from the message set Xerces loads
 * and once from German templates, and both texts go through reword_validity_error together with
 * the catalogue that wrote them. Two further tests feed in messages cut off inside a value, and
 * drive the error reporter by hand to see what it passes on, drops or throws. The templates serve
 * both to write the messages and, through other_catalogue(), to read them back.
 */
#include "xsd/validity_messages.h"

#include <gtest/gtest.h>
#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/XMLMsgLoader.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <map>
#include <memory>

#include "xml/not_well_formed.h"
#include "xml/xerces_errors.h"
#include "xml/xerces_reading.h"
#include "xml/xmlch_text.h"
#include "xsd/xerces_support.h"

namespace calyra::xsd::detail {
namespace {

using namespace xercesc;
using xml::XercesDomain;

// A message as the running Xerces writes it for `code` with `parts`.
std::string xerces_message(XercesDomain domain, unsigned code, const std::vector<std::string>& parts) {
    // Must come first: XMLPlatformUtils can load a message set only once Xerces is initialised.
    xml::xerces::initialise();
    const XMLCh* name = domain == XercesDomain::validity ? XMLUni::fgValidityDomain : XMLUni::fgExceptDomain;
    std::unique_ptr<XMLMsgLoader> loader(XMLPlatformUtils::loadMsgSet(name));
    std::vector<XercesString> texts;
    // Converts all four parts before the call so that the c_str() pointers stay valid during it;
    // parts a case leaves out become empty strings.
    for (std::size_t i = 0; i < 4; ++i) texts.push_back(xerces_text(i < parts.size() ? parts[i] : ""));
    XMLCh text[2048];
    // The limit of 2047 leaves room in the 2048-character buffer for the terminating null.
    EXPECT_TRUE(loader->loadMsg(code, text, 2047, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                texts[3].c_str()));
    return xml::to_utf8(text);
}

// A catalogue in other words and with the parts in other places, as a
// translated build of Xerces would have it: \1 to \4 stand for the parts.
const std::map<std::pair<XercesDomain, unsigned>, std::string>& other_words() {
    // The key holds the domain as well as the code because codes are numbered separately in each
    // domain. Several templates, such as the one for VALUE_NotMatch_Pattern, put part 2 before
    // part 1, so code that took the parts in order of appearance would mix them up.
    static const std::map<std::pair<XercesDomain, unsigned>, std::string> templates = {
        {{XercesDomain::value, XMLExcepts::VALUE_NotMatch_Pattern}, "Muster \xc2\xab\2\xc2\xbb verfehlt: \xc2\xab\1\xc2\xbb"},
        {{XercesDomain::value, XMLExcepts::VALUE_GT_maxLen}, "\xc2\xab\1\xc2\xbb: L\xc3\xa4nge \2 > \3"},
        {{XercesDomain::value, XMLExcepts::VALUE_NotIn_Enumeration}, "Wert \xc2\xab\1\xc2\xbb nicht aufgez\xc3\xa4hlt"},
        {{XercesDomain::value, XMLExcepts::DateTime_day_invalid}, "Tag in \xc2\xab\1\xc2\xbb nicht zwischen 1 und \2"},
        {{XercesDomain::value, XMLExcepts::XMLNUM_Inv_chars}, "ung\xc3\xbcltiges Zeichen"},
        {{XercesDomain::validity, XMLValid::DatatypeError}, "Datentypfehler: \1"},
        {{XercesDomain::validity, XMLValid::ElementNotDefined}, "keine Deklaration f\xc3\xbcr \xc2\xab\1\xc2\xbb"},
        {{XercesDomain::validity, XMLValid::ElementNotValidForContent},
         "Modell \xc2\xab\2\xc2\xbb erlaubt \xc2\xab\1\xc2\xbb nicht"},
        {{XercesDomain::validity, XMLValid::IDNotDeclared}, "\xc2\xab\1\xc2\xbb: keine solche ID"},
        {{XercesDomain::validity, XMLValid::AttNotDefinedForElement},
         "Element \xc2\xab\2\xc2\xbb kennt Attribut \xc2\xab\1\xc2\xbb nicht"},
        {{XercesDomain::validity, XMLValid::RootElemNotLikeDocType}, "Wurzel passt nicht zum DOCTYPE"},
    };
    return templates;
}

xml::MessageCatalogue& other_catalogue() {
    // Hands out the raw template with its placeholder bytes still in it, and nullopt for a code
    // the map lacks. The catalogue is static, so the reference stays good across tests.
    static xml::MessageCatalogue catalogue([](XercesDomain domain, unsigned code) -> std::optional<std::string> {
        auto found = other_words().find({domain, code});
        if (found == other_words().end()) return std::nullopt;
        return found->second;
    });
    return catalogue;
}

// Fills a template as the processor would: VALUE_NotIn_Enumeration with {"XX"} has its \1 replaced
// by XX. A code without a template, or a placeholder without a part, throws from at().
std::string in_other_words(XercesDomain domain, unsigned code, const std::vector<std::string>& parts) {
    std::string out;
    for (char c : other_words().at({domain, code})) {
        // Bytes 1 to 4 are placeholders, so \2 takes parts[1]. The bytes of non-ASCII UTF-8
        // characters never fall in this range, whether char is signed or not.
        if (c >= 1 && c <= 4)
            out += parts.at(static_cast<std::size_t>(c - 1));
        else
            out += c;
    }
    return out;
}

struct Case {
    XercesDomain domain;
    unsigned code;
    // In the order of the processor's own placeholders, not the order in which a template shows
    // them.
    std::vector<std::string> parts;
    std::string reason;
    // nullopt where the reworded error is expected to carry no value.
    std::optional<std::string> value;
    ReasonKind kind = ReasonKind::other;
};

// Reasons follow the processor's codes and the parts of its messages:
// the same whichever words its catalogue has, the parts wherever they stand.
TEST(ValidityMessages, ReasonsFollowCodesNotWords) {
    // Some values are awkward on purpose: abc' x 'd holds the same quote marks that the English
    // message puts around a value, and X\nY spans two lines. The integer pattern gets a reason of
    // its own instead of being quoted, and the DOCTYPE case expects an empty reason, so its kind
    // alone tells it apart.
    const Case cases[] = {
        {XercesDomain::value, XMLExcepts::VALUE_NotMatch_Pattern, {"9.0", R"(\d+\.\d+\.\d+)"},
         R"(does not match the pattern '\d+\.\d+\.\d+'.)", "9.0"},
        {XercesDomain::value, XMLExcepts::VALUE_NotMatch_Pattern, {"one", R"([+\-]?[0-9]+)"},
         "is not a valid integer.", "one"},
        {XercesDomain::value, XMLExcepts::VALUE_GT_maxLen, {"abc' x 'd", "9", "4"},
         "has length 9, more than the maximum length 4.", "abc' x 'd"},
        {XercesDomain::value, XMLExcepts::VALUE_NotIn_Enumeration, {"X\nY"},
         "is not one of the values the enumeration allows.", "X\nY"},
        {XercesDomain::value, XMLExcepts::DateTime_day_invalid, {"2023-02-30", "28"},
         "is not valid: the day must lie between 1 and 28.", "2023-02-30"},
        {XercesDomain::value, XMLExcepts::XMLNUM_Inv_chars, {}, "holds a character that is not allowed in a number.",
         std::nullopt},
        {XercesDomain::validity, XMLValid::ElementNotDefined, {"dcc:bogus"},
         "element 'dcc:bogus' is not declared in the schema.", std::nullopt, ReasonKind::undeclared_element},
        {XercesDomain::validity, XMLValid::ElementNotValidForContent, {"count", "(name,count?)"},
         "element 'count' is not expected here; the content model is '(name,count?)'.", std::nullopt,
         ReasonKind::unexpected_child},
        {XercesDomain::validity, XMLValid::IDNotDeclared, {"i9"},
         "ID attribute 'i9' is referenced but was never declared.", std::nullopt, ReasonKind::unresolved_reference},
        // An error this system does not reword keeps the processor's English words.
        {XercesDomain::validity, XMLValid::AttNotDefinedForElement, {"extra", "list"},
         "attribute 'extra' is not declared for element 'list'.", std::nullopt},
        {XercesDomain::validity, XMLValid::RootElemNotLikeDocType, {}, "", std::nullopt,
         ReasonKind::document_type_rule},
    };
    for (const auto& c : cases) {
        const xml::XercesError english{c.domain, c.code, xerces_message(c.domain, c.code, c.parts)};
        const xml::XercesError other{c.domain, c.code, in_other_words(c.domain, c.code, c.parts)};
        // Each text is paired with the catalogue that wrote it, since the parts are located by
        // that catalogue's template.
        for (const auto& [error, catalogue] : {std::pair{english, &xml::MessageCatalogue::xerces()},
                                               std::pair{other, &other_catalogue()}}) {
            Reason reason = reword_validity_error(error, *catalogue);
            EXPECT_EQ(reason.text, c.reason) << error.text;
            EXPECT_EQ(reason.value, c.value) << error.text;
            EXPECT_EQ(reason.kind, c.kind) << error.text;
            // Expected only for the bad number character: its message has no parts, so the value
            // at fault cannot be read from it.
            EXPECT_EQ(reason.about_unquoted_value, c.code == XMLExcepts::XMLNUM_Inv_chars) << error.text;
        }
    }
}

TEST(ValidityMessages, MessagesCutInsideTheirValueKeepWhatTheyHold) {
    // Both texts stop after the opening quote mark and have no closing one. The second literal is
    // split before abc because those letters are hex digits and would otherwise be read as part of
    // the \xab escape.
    for (const auto& [text, catalogue] :
         {std::pair{std::string("value 'abc"), &xml::MessageCatalogue::xerces()},
          std::pair{std::string("Wert \xc2\xab" "abc"), &other_catalogue()}}) {
        Reason reason =
            reword_validity_error({XercesDomain::value, XMLExcepts::VALUE_NotIn_Enumeration, text}, *catalogue);
        EXPECT_EQ(reason.cut_value, "abc") << text;
    }
}

// The reporter on a reader's scanner sees the messages as the catalogue
// writes them, value errors wrapped in the message for datatype errors.
TEST(ValidityMessages, ReporterTellsErrorsByTheirCodes) {
    std::vector<xml::XercesError> seen;
    // The callback keeps a reference to seen, which is therefore declared before the reporter.
    xml::XercesErrorReporter reporter([&](xml::XercesError error) { seen.push_back(std::move(error)); },
                                      other_catalogue());
    // The finished enumeration message becomes part 1 of the datatype message, so the value XX
    // sits two templates deep.
    auto wrapped = xerces_text(in_other_words(XercesDomain::validity, XMLValid::DatatypeError,
                                                   {in_other_words(XercesDomain::value,
                                                                   XMLExcepts::VALUE_NotIn_Enumeration, {"XX"})}));
    // Reported under the code and domain of the inner value error, although the text is that of
    // the outer datatype message.
    reporter.error(XMLExcepts::VALUE_NotIn_Enumeration, XMLUni::fgExceptDomain, XMLErrorReporter::ErrType_Error,
                   wrapped.c_str(), u"", u"", 7, 30);
    // A warning must not reach the callback, so seen still holds one error afterwards.
    reporter.error(XMLValid::ElementNotDefined, XMLUni::fgValidityDomain, XMLErrorReporter::ErrType_Warning,
                   u"ignored", u"", u"", 1, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].domain, XercesDomain::value);
    EXPECT_EQ(seen[0].line, 7u);
    EXPECT_EQ(seen[0].column, 30u);
    // The reason and value must come out as for a bare enumeration error, with nothing of the
    // datatype wrapping left in them.
    Reason reason = reword_validity_error(seen[0], other_catalogue());
    EXPECT_EQ(reason.text, "is not one of the values the enumeration allows.");
    EXPECT_EQ(reason.value, "XX");

    try {
        // A fatal error has to leave the reporter as an exception carrying its position and text;
        // returning normally reaches ADD_FAILURE.
        reporter.error(4, XMLUni::fgXMLErrDomain, XMLErrorReporter::ErrType_Fatal, u"kaputt", u"", u"", 3, 9);
        ADD_FAILURE() << "a fatal error did not end the reading";
    } catch (const xml::NotWellFormed& failure) {
        EXPECT_EQ(failure.line, 3u);
        EXPECT_EQ(failure.column, 9u);
        EXPECT_EQ(failure.reason, "kaputt");
    }
}

}  // namespace
}  // namespace calyra::xsd::detail
