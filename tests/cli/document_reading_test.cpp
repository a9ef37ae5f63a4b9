// The programs read a certificate as XML reads it: the release and the root
// come from the parsed root element, and the bytes from the encoding the
// document declares. Each variant of a published certificate is run through
// dcc-validate, dcc-check and dcc2json.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;
using testing::replaced;
using testing::replaced_everywhere;

// Rewrites one published certificate in ways that change its bytes or markup, then checks how the
// built programs read the result. The helpers decode the text to code points and encode it again
// as UTF-8, Latin-1 or UTF-16. The fixture lays out release 3.1.1 in a private cache directory,
// which run hands to the program through XDG_CACHE_HOME. Some tests expect a variant to be
// accepted like the original, others pin the wording, order or exit status of what is reported.
std::string certificate() {
    return testing::read_file(testing::certificates_dir() / "dcc_gp_temperature_typical_v12.xml");
}

// Code points of UTF-8 text; the test data is well-formed.
std::u32string code_points(const std::string& text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length of the sequence. A continuation byte in this place
        // would count as a lead of two, hence the need for well-formed input.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shifted mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For "ä", bytes C3 A4, the lead gives 3, and the next step makes (3
        // << 6) | 0x24 = 0xE4.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (text[i + k] & 0x3F);
        points += point;
        i += length;
    }
    return points;
}

// Encodes in at most three bytes, so points must not exceed U+FFFF. The caller passes the result
// of latin1_points, which stays within 0xFF. There 0xE4 takes the two-byte branch and becomes C3
// A4.
std::string utf8(const std::u32string& points) {
    std::string text;
    for (char32_t p : points) {
        if (p < 0x80) {
            text += static_cast<char>(p);
        } else if (p < 0x800) {
            text += static_cast<char>(0xC0 | (p >> 6));
            text += static_cast<char>(0x80 | (p & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (p >> 12));
            text += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (p & 0x3F));
        }
    }
    return text;
}

// The certificate with every character beyond Latin-1 as "?", so that it
// can be written in ISO-8859-1 too.
std::u32string latin1_points(const std::string& text) {
    std::u32string points = code_points(text);
    for (char32_t& p : points)
        if (p > 0xFF) p = U'?';
    return points;
}

// Latin-1 numbers its characters as Unicode does, so each point is its own byte. The cast would
// drop the higher bits of a larger point, so the input has to come through latin1_points first.
std::string latin1_bytes(const std::u32string& points) {
    std::string bytes;
    for (char32_t p : points) bytes += static_cast<char>(p);
    return bytes;
}

// Puts the byte order mark first and then two bytes per character: "A" becomes 41 00 in
// little-endian order and 00 41 in big-endian order. The XML declaration in the text is left as it
// is and still says utf-8, so a reader has to let the mark decide.
std::string utf16_with_mark(const std::string& text, bool little_endian) {
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char32_t p : code_points(text)) {
        // The certificate holds nothing beyond the basic plane.
        const char high = static_cast<char>(p >> 8), low = static_cast<char>(p & 0xFF);
        bytes += little_endian ? low : high;
        bytes += little_endian ? high : low;
    }
    return bytes;
}

class DocumentReading : public ::testing::Test {
protected:
    // The path below home has to match what the programs look up under XDG_CACHE_HOME, which run
    // sets to home.
    void SetUp() override { testing::lay_corpus_release(home / "Calyra" / "3.1.1", "3.1.1"); }

    testing::ProgramResult run(const std::string& program, std::vector<std::string> args) {
        return testing::run_program(testing::built_program(program), args, "", work.path(),
                                    {"XDG_CACHE_HOME=" + home.path().string()});
    }

    // Two directories keep the cached release apart from the documents and outputs of a test.
    testing::TempDir home, work;
};

// The name also becomes the file name of the variant, so it must be unique and usable as one. The
// function receives the unedited certificate and returns the whole text to write.
struct ReadableVariant {
    const char* name;
    std::function<std::string(const std::string&)> make;
};

TEST_F(DocumentReading, VariantsXmlReadsAlikeAreReadAlike) {
    const std::string release = R"(schemaVersion="3.1.1")";
    const ReadableVariant variants[] = {
        {"single_quotes", [&](const std::string& m) { return replaced(m, release, "schemaVersion='3.1.1'"); }},
        {"spaces_around_equals", [&](const std::string& m) { return replaced(m, release, "schemaVersion = \"3.1.1\""); }},
        {"character_reference", [&](const std::string& m) { return replaced(m, release, "schemaVersion=\"3.1.&#49;\""); }},
        {"comment_naming_another_release_and_a_fragment",
         [](const std::string& m) {
             // The comment goes before the root element, where a plain text search for
             // schemaVersion or for the first dcc tag would meet it first and pick the wrong
             // release or root.
             const std::size_t root = m.find("<dcc:digitalCalibrationCertificate");
             return m.substr(0, root) + "<!-- from schemaVersion=\"3.2.0\"; example: <dcc:list> -->\n" + m.substr(root);
         }},
        {"default_namespace",
         [](const std::string& m) {
             // Start and end tags both lose their prefix, and the declaration then binds the same
             // namespace as the default. Changing only one of the three would leave tags that do
             // not match or elements in no namespace.
             return replaced(replaced_everywhere(replaced_everywhere(m, "<dcc:", "<"), "</dcc:", "</"), "xmlns:dcc=", "xmlns=");
         }},
        // CDATA boundaries are no part of the document: blank is blank.
        {"white_space_in_cdata",
         [](const std::string& m) { return replaced(m, "<dcc:coreData>", "<dcc:coreData><![CDATA[ \n\t]]>"); }},
        {"utf16le", [](const std::string& m) { return utf16_with_mark(m, true); }},
        {"utf16be", [](const std::string& m) { return utf16_with_mark(m, false); }},
        {"windows1252", [](const std::string& m) {
             // The declaration is edited while the text is still UTF-8; the bytes are narrowed
             // afterwards. Characters outside Latin-1 have become "?" by then, so one byte per
             // character is enough.
             return latin1_bytes(latin1_points(replaced(m, "encoding=\"utf-8\"", "encoding=\"windows-1252\"")));
         }},
    };
    for (const auto& variant : variants) {
        const std::string file = std::string(variant.name) + ".xml";
        work.write(file, variant.make(certificate()));
        auto validation = run("dcc-validate", {file});
        EXPECT_EQ(validation.status, 0) << variant.name << "\n" << validation.out << validation.err;
        EXPECT_NE(validation.out.find("No errors found!"), std::string::npos) << variant.name << validation.out;
        auto check = run("dcc-check", {"-m", "all", file});
        EXPECT_EQ(check.status, 0) << variant.name << "\n" << check.out << check.err;
        auto json = run("dcc2json", {file, "-o", "-"});
        EXPECT_EQ(json.status, 0) << variant.name << "\n" << json.err;
    }
}

// A file declared ISO-8859-1 is read as ISO-8859-1: it converts to what the
// same characters written in UTF-8 convert to.
TEST_F(DocumentReading, DeclaredEncodingDecidesWhatTheBytesMean) {
    // Both files are made from the same reduced points. Taking the UTF-8 file straight from the
    // certificate would make the outputs differ wherever a character had been replaced by "?".
    const std::u32string points = latin1_points(certificate());
    work.write("utf8.xml", utf8(points));
    work.write("latin1.xml", replaced(latin1_bytes(points), "encoding=\"utf-8\"", "encoding=\"ISO-8859-1\""));
    auto from_utf8 = run("dcc2json", {"utf8.xml", "-o", "-"});
    auto from_latin1 = run("dcc2json", {"latin1.xml", "-o", "-"});
    ASSERT_EQ(from_latin1.status, 0) << from_latin1.err;
    EXPECT_EQ(from_latin1.out, from_utf8.out);
    // Equal outputs could also come from two equal misreadings. This pins one character, the byte
    // E4 in the Latin-1 file, to the code point it must become.
    EXPECT_NE(from_latin1.out.find("Konformit\\u00e4tsaussage"), std::string::npos);
}

// A prefix used only inside a value (an xsi:type) is declared again by
// json2dcc, so that the certificate comes back valid.
TEST_F(DocumentReading, ConversionKeepsDeclarationsThatValuesUse) {
    // The second prefix is bound to the same namespace as dcc, and no element or attribute name
    // uses it. A converter that collects prefixes from names alone would lose it.
    std::string m = replaced(certificate(), "xmlns:dcc=", "xmlns:q=\"https://ptb.de/dcc\" xmlns:dcc=");
    m = replaced(m, "<dcc:content>Notepad++", "<dcc:content xsi:type=\"q:stringWithLangType\">Notepad++");
    work.write("typed.xml", m);
    // The edited certificate must be valid before the round trip, so that a failure further down
    // can be put down to the conversion.
    ASSERT_EQ(run("dcc-validate", {"typed.xml"}).status, 0);
    ASSERT_EQ(run("dcc2json", {"typed.xml", "-o", "typed.json"}).status, 0);
    auto back = run("json2dcc", {"typed.json", "-o", "back.xml"});
    ASSERT_EQ(back.status, 0) << back.err;
    auto validation = run("dcc-validate", {"back.xml"});
    EXPECT_EQ(validation.status, 0) << validation.out;
    EXPECT_NE(testing::read_file(work / "back.xml").find(" xmlns:q=\"https://ptb.de/dcc\""), std::string::npos);
}

// A reference to an ID the document lacks is found once the document is
// read, but reported where the attribute making it stands, in document order.
TEST_F(DocumentReading, UnresolvedReferencesAreReportedWhereTheyStand) {
    std::string m = replaced(certificate(), "<dcc:quantity refType=\"basic_validityRangeMin\">",
                             "<dcc:quantity refId=\"nowhere\" refType=\"basic_validityRangeMin\">");
    // The search starts at the inserted refId, so the value spoilt next stands after the reference
    // in the document. The length 10 in the replacement is that of "<si:value>"; the old number
    // stays behind "warm", and the two together are no number.
    const std::size_t later = m.find("<si:value>", m.find("refId=\"nowhere\""));
    m.replace(later, 10, "<si:value>warm");
    work.write("idref.xml", m);
    auto validation = run("dcc-validate", {"idref.xml", "-m", "schema"});
    const std::size_t reference = validation.out.find("dcc:quantity[1]'] -> ID attribute 'nowhere' is referenced");
    const std::size_t value = validation.out.find("warm");
    ASSERT_NE(reference, std::string::npos) << validation.out;
    ASSERT_NE(value, std::string::npos) << validation.out;
    EXPECT_LT(reference, value) << validation.out;
    auto check = run("dcc-check", {"-m", "schema", "idref.xml"});
    // The edits add no line break, so 179 is also the line of that quantity in the published
    // certificate. It has to be adjusted if the certificate gains or loses lines above it.
    EXPECT_NE(check.out.find("idref.xml:179:"), std::string::npos) << check.out;
}

// Attribute defaults of the internal subset are part of the document:
// validation and conversion agree on them.
TEST_F(DocumentReading, DefaultsOfTheDocumentTypeAreValidated) {
    const auto with_subset = [](const std::string& subset) {
        std::string m = certificate();
        const std::size_t root = m.find("<dcc:digitalCalibrationCertificate");
        // A document type declaration must stand after the XML declaration and before the root
        // element, so the text is split right at the root tag.
        return m.substr(0, root) + "<!DOCTYPE dcc:digitalCalibrationCertificate [" + subset + "]>\n" + m.substr(root);
    };
    struct Case {
        const char* name;
        std::string subset;
        std::string finding;  // empty: valid
        bool converts;        // conversion refuses what the schema does not declare, not bad values
    };
    // A default in the subset acts as if the attribute were written on each matching element that
    // lacks it. #IMPLIED supplies no value, so "no_default" adds nothing to the document and stays
    // valid although the schema does not know the attribute.
    const Case cases[] = {
        {"undeclared", "<!ATTLIST dcc:administrativeData bogus CDATA \"x\">",
         "[Element '/dcc:digitalCalibrationCertificate/dcc:administrativeData'] -> attribute 'bogus' is not declared "
         "for element 'administrativeData'.",
         false},
        {"invalid_value", "<!ATTLIST dcc:content lang CDATA \"english\">",
         "attribute 'lang': value 'english' is not valid for the attribute's type.", true},
        {"allowed", "<!ATTLIST dcc:content lang CDATA \"de\">", "", true},
        {"no_default", "<!ATTLIST dcc:coreData bogus CDATA #IMPLIED>", "", true},
    };
    for (const auto& c : cases) {
        const std::string file = std::string(c.name) + ".xml";
        work.write(file, with_subset(c.subset));
        auto validation = run("dcc-validate", {file, "-m", "schema"});
        auto conversion = run("dcc2json", {file, "-o", "-"});
        if (c.finding.empty())
            EXPECT_EQ(validation.status, 0) << c.name << validation.out;
        else
            EXPECT_NE(validation.out.find(c.finding), std::string::npos) << c.name << validation.out;
        EXPECT_EQ(conversion.status, c.converts ? 0 : 1) << c.name << conversion.err;
    }
}

// The reasons for "ascii" and "ebcdic" quote the file name, which is built from the variant's
// name, so the two have to be changed together.
struct RefusedVariant {
    const char* name;
    std::string text;
    std::string reason;  // what dcc-check says of the file
};

TEST_F(DocumentReading, WhatNamesNoReleaseOrCannotBeReadSaysWhy) {
    const std::string m = certificate();
    const std::string release = R"(schemaVersion="3.1.1")";
    // The trailing blank in "spaced" must be reported, not trimmed away. The reason for "ascii"
    // stops before the offset, so the test does not depend on where the first byte beyond ASCII
    // stands.
    const RefusedVariant variants[] = {
        {"empty", replaced(m, release, R"(schemaVersion="")"),
         "The file names no release (its schemaVersion attribute is empty); give one with -v."},
        {"spaced", replaced(m, release, R"(schemaVersion="3.1.1 ")"),
         "The file names no release (its schemaVersion '3.1.1 ' has white space in it); give one with -v."},
        {"none", replaced(m, release, ""),
         "The file names no release (it has no schemaVersion attribute); give one with -v."},
        {"ascii", replaced(m, "encoding=\"utf-8\"", "encoding=\"US-ASCII\""),
         "The file 'ascii.xml' is not valid US-ASCII text (invalid byte at offset "},
        {"ebcdic", replaced(m, "encoding=\"utf-8\"", "encoding=\"EBCDIC-XY\""),
         "The file 'ebcdic.xml' cannot be read: encoding 'EBCDIC-XY' is not supported."},
    };
    for (const auto& variant : variants) {
        const std::string file = std::string(variant.name) + ".xml";
        work.write(file, variant.text);
        auto check = run("dcc-check", {"-m", "schema", file});
        // The two programs differ in status for the same file: dcc-check gives 3 here,
        // dcc-validate gives 1 below.
        EXPECT_EQ(check.status, 3) << variant.name;
        EXPECT_NE(check.out.find(file + ": error[error]: " + variant.reason), std::string::npos)
            << variant.name << "\n" << check.out;
        auto validation = run("dcc-validate", {file});
        EXPECT_EQ(validation.status, 1) << variant.name;
    }
}

}  // namespace
}  // namespace calyra
