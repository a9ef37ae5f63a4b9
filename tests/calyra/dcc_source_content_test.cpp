/*
 * Checks how an argument, given as a path or as a string, turns into the UTF-8 text of a
 * certificate and what is then read out of that text. A readable file is decoded, its line ends
 * are normalised and its path is kept; a string that cannot be read as a file becomes the content
 * itself. Two families of answers are compared on that content: release, why_no_release and
 * is_fragment follow the root element, while get_first_tag, is_subschema, get_schema_version and
 * the namespace and location getters search the raw text, comments included. Bytes that do not fit
 * their encoding must raise ValueError with an exact message. Many tests are tables whose failures
 * print the case name or its input.
 */
#include "calyra/dcc_source_content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/temp_dir.h"
#include "calyra/errors.h"

namespace calyra {
namespace {

using testing::TempDir;

// Several tables below expect this sample's root name, its release 3.3.0 and exactly its two
// prefixed namespaces, so a change here changes their results. It uses plain line feeds, which is
// why the file and text forms can be compared byte for byte.
const char* const kDcc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" xmlns:si=\"https://ptb.de/si\"\n"
    "    schemaVersion=\"3.3.0\">\n"
    "  <dcc:administrativeData/>\n"
    "</dcc:digitalCalibrationCertificate>\n";

TEST(DccSourceContent, FileAndTextGiveTheSameContent) {
    TempDir dir;
    auto path = dir.write("cert.xml", kDcc);
    DccSourceContent from_file(path);
    // The braces matter: with std::string(kDcc) in parentheses this line would declare a function
    // taking a parameter named kDcc, not an object.
    DccSourceContent from_text(std::string{kDcc});
    EXPECT_EQ(from_file.content(), kDcc);
    EXPECT_EQ(from_text.content(), kDcc);
    // The expected path goes through canonical as well, because the temporary directory may itself
    // be reached through a symbolic link.
    EXPECT_EQ(from_file.str(), std::filesystem::canonical(path).string());
    EXPECT_EQ(from_text.str(), "<No File>");
    EXPECT_FALSE(from_text.file_path());
}

TEST(DccSourceContent, StringFormIsAbsoluteAndCanonical) {
    TempDir dir;
    dir.write("sub/cert.xml", kDcc);
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    DccSourceContent relative(std::string("sub/../sub/cert.xml"));
    // The working directory belongs to the whole process, so it is put back before the check. This
    // also means str() must still name the right file after the directory it was relative to is no
    // longer current.
    std::filesystem::current_path(here);
    EXPECT_EQ(relative.str(), std::filesystem::canonical(dir / "sub/cert.xml").string());
}

TEST(DccSourceContent, UnreadableArgumentsBecomeTheText) {
    TempDir dir;
    std::string folder = dir.path().string();
    std::string missing = (dir / "missing.xml").string();
    std::string too_long(5000, 'a');
    // Four ways to fail as a file: nothing there, a directory, a name of 5000 characters that
    // exceeds the usual system limits, and an empty string. None may throw; each stays as text,
    // and having no prefixed tag it counts as a subschema.
    for (const std::string& argument : {missing, folder, too_long, std::string()}) {
        DccSourceContent source(argument);
        EXPECT_EQ(source.content(), argument);
        EXPECT_FALSE(source.file_path());
        EXPECT_EQ(source.str(), "<No File>");
        EXPECT_FALSE(source.get_first_tag());
        EXPECT_TRUE(source.is_subschema());
    }
}

TEST(DccSourceContent, FileWithoutReadPermissionBecomesTheText) {
    // The superuser can open a file whatever its mode, so the fallback checked here would never be
    // reached.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    auto path = dir.write("locked.xml", kDcc);
    chmod(path.c_str(), 0);
    // The file exists but cannot be opened, so the path itself ends up as the content, just as for
    // a missing file.
    DccSourceContent source(path);
    EXPECT_EQ(source.content(), path.string());
}

TEST(DccSourceContent, FileLineEndsBecomeLineFeedsButTextKeepsThem) {
    TempDir dir;
    // Covers a carriage return alone, one before a line feed, and one as the last byte. The run CR
    // CR LF CR LF must give three line feeds: the first CR stands alone and the other two each
    // pair with their LF.
    std::string crlf = "\r<a:b>\r\n<a:c>\r</a:c>\r\r\n\r\n</a:b>\r";
    DccSourceContent from_file(dir.write("crlf.xml", crlf));
    EXPECT_EQ(from_file.content(), "\n<a:b>\n<a:c>\n</a:c>\n\n\n</a:b>\n");
    EXPECT_EQ(DccSourceContent(crlf).content(), crlf);
}

TEST(DccSourceContent, ByteOrderMarkStays) {
    TempDir dir;
    DccSourceContent source(dir.write("bom.xml", "\xEF\xBB\xBF<dcc:list/>"));
    EXPECT_EQ(source.content(), "\xEF\xBB\xBF<dcc:list/>");
}

// ASCII text in UTF-16LE, without a byte-order mark.
std::string utf16le(std::string_view ascii) {
    std::string bytes;
    // Braces build a string of two characters, the letter and a zero byte. Parentheses would
    // instead ask for as many zero bytes as the letter's code.
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// Every later step reads UTF-8: what the bytes mean is decided by their
// byte-order mark or encoding declaration, which then names UTF-8, padded so
// that no column after it moves.
TEST(DccSourceContent, FilesAreReadInTheEncodingTheyDeclare) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string content;
    };
    // The UTF-16 literals hold zero bytes, so their length of 18 is passed explicitly; otherwise
    // the string would end at the first zero. Padding goes after the closing quote: ISO-8859-1 has
    // ten characters and UTF-8 five, so five spaces follow. A declaration that already says utf-8
    // is left as written, lower case included.
    const Case cases[] = {
        {"utf16le_mark", std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), "<r>\xC3\xA9</r>"},
        {"utf16be_mark", std::string("\xFE\xFF\0<\0r\0>\x20\xAC\0<\0/\0r\0>", 18), "<r>\xE2\x82\xAC</r>"},
        {"utf16le_declared", utf16le("<?xml encoding='UTF-16'?><r/>"), "<?xml encoding='UTF-8' ?><r/>"},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\xE9</r>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"     ?>\n<r>\xC3\xA9</r>"},
        {"windows1252", "<?xml version='1.0' encoding='windows-1252'?><r>\x80</r>",
         "<?xml version='1.0' encoding='UTF-8'       ?><r>\xE2\x82\xAC</r>"},
        {"ascii", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"   ?><r/>"},
        {"utf8_declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC3\xA9</r>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC3\xA9</r>"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        DccSourceContent source(dir.write(std::string(c.name) + ".xml", c.bytes));
        EXPECT_EQ(source.content(), c.content) << c.name;
        // from_text decodes like a file and also turns line ends into line feeds, as the latin1
        // case shows, whereas the constructor given text keeps them.
        EXPECT_EQ(DccSourceContent::from_text(c.bytes, c.name).content(), c.content) << c.name;
    }
}

TEST(DccSourceContent, BytesTheDeclaredEncodingCannotReadFail) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // after "The file '<path>' "
    };
    // Offsets count bytes from zero. In the ascii case the declaration takes 41 bytes and the r
    // tag 3, so the first bad byte is at 44. In the lone_surrogate case the bad unit sits at byte
    // 8 of the file, but the two bytes of the mark are not counted, which gives 6.
    const Case cases[] = {
        {"ascii", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>\xC3\xA9</r>",
         "is not valid US-ASCII text (invalid byte at offset 44)."},
        {"unknown", "<?xml version=\"1.0\" encoding=\"EBCDIC-XY\"?><r/>",
         "cannot be read: encoding 'EBCDIC-XY' is not supported."},
        {"not_a_name", "<?xml version=\"1.0\" encoding=\"../x\"?><r/>", "cannot be read: encoding '../x' is not supported."},
        {"utf16_without_mark", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
         "declares the encoding 'UTF-16', but it is not written in it (it has no byte-order mark)."},
        {"lone_surrogate", std::string("\xFF\xFE<\0r\0>\0\x00\xD8<\0/\0r\0>\0", 18),
         "is not valid UTF-16LE text (invalid byte at offset 6)."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir.write(std::string(c.name) + ".xml", c.bytes);
        try {
            DccSourceContent source(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const ValueError& e) {
            // The whole message is compared, with the path exactly as it was passed in. An
            // exception of another type is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()), "The file '" + path.string() + "' " + c.message) << c.name;
        }
    }
}

// The commands decide release and fragment from the root element; the text
// searches keep their answers for callers that rely on them.
TEST(DccSourceContent, ReleaseAndFragmentComeFromTheRoot) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> release;
        std::string why_no_release;
        bool fragment;
    };
    const std::string root = "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" ";
    // A text with a release has an empty reason. In tab_by_reference the tab is written as a
    // character reference because XML turns a literal tab in an attribute into a space. In
    // default_namespace the root has no prefix, so a text search would meet dcc:x first, yet the
    // root still makes it a whole certificate. In inner_only the version on a child does not
    // count.
    const Case cases[] = {
        {"double_quotes", root + "schemaVersion=\"3.3.0\">", "3.3.0", "", false},
        {"single_quotes", root + "schemaVersion='3.3.0'>", "3.3.0", "", false},
        {"comment_before", "<!-- schemaVersion=\"3.1.1\" <dcc:list> -->" + root + "schemaVersion=\"3.3.0\">", "3.3.0",
         "", false},
        {"default_namespace",
         "<digitalCalibrationCertificate xmlns=\"https://ptb.de/dcc\" schemaVersion=\"3.3.0\"><dcc:x/>", "3.3.0", "",
         false},
        {"empty", root + "schemaVersion=\"\">", std::nullopt, "its schemaVersion attribute is empty", false},
        {"spaced", root + "schemaVersion=\"3.3.0 \">", std::nullopt, "its schemaVersion '3.3.0 ' has white space in it",
         false},
        {"tab_by_reference", root + "schemaVersion=\"3.3.0&#9;\">", std::nullopt,
         "its schemaVersion '3.3.0\t' has white space in it", false},
        {"absent", root + ">", std::nullopt, "it has no schemaVersion attribute", false},
        {"inner_only", "<dcc:list><dcc:x schemaVersion=\"3.3.0\"/></dcc:list>", std::nullopt,
         "it has no schemaVersion attribute", true},
        {"not_xml", "no such file.xml", std::nullopt, "it has no schemaVersion attribute", true},
        // No root start tag can be read: the text search answers.
        {"broken_root", root + "schemaVersion=\"3.3.0\" broken>", "3.3.0", "", false},
    };
    for (const auto& c : cases) {
        DccSourceContent source(c.text);
        EXPECT_EQ(source.release(), c.release) << c.name;
        EXPECT_EQ(source.why_no_release(), c.why_no_release) << c.name;
        EXPECT_EQ(source.is_fragment(), c.fragment) << c.name;
    }
    // The text search still finds only double-quoted values, first in the text.
    DccSourceContent commented("<!-- schemaVersion=\"3.1.1\" <dcc:list> -->" + root + "schemaVersion='3.3.0'>");
    // Both answers come from the comment: its 3.1.1 is the only double-quoted version, and its
    // dcc:list is the first prefixed tag.
    EXPECT_EQ(commented.get_schema_version(), "3.1.1");
    EXPECT_TRUE(commented.is_subschema());
}

TEST(DccSourceContent, FileThatIsNotUtf8Fails) {
    TempDir dir;
    // With no encoding declared the bytes must be UTF-8. The four inputs hold a byte that UTF-8
    // never uses, an overlong form of the slash, an encoded surrogate, and a three-byte character
    // cut off by the end of the file.
    for (const char* bytes : {"<a:b>\xff</a:b>", "<a:b>\xC0\xAF</a:b>", "<a:b>\xED\xA0\x80</a:b>", "<a:b>\xE2\x82"}) {
        auto path = dir.write("latin.xml", bytes);
        EXPECT_THROW(DccSourceContent{path}, ValueError) << bytes;
    }
}

TEST(DccSourceContent, InvalidByteIsNamedByItsOffset) {
    TempDir dir;
    for (std::size_t offset : {0, 1, 7, 8, 9, 15, 16, 23, 40}) {
        // A valid two-byte character stands before the bad byte, hence the offset plus 2. For 7
        // the letters fill bytes 0 to 6, the character 7 and 8, and the bad byte is at 9. With 7,
        // 15 and 23 the character straddles a multiple of eight.
        std::string bytes = std::string(offset, 'a') + "\xC3\xA9" + "\xff" + std::string(20, 'b');
        auto path = dir.write("bad.xml", bytes);
        try {
            DccSourceContent source(path);
            ADD_FAILURE() << "read with the bad byte at " << offset + 2;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "The file '" + path.string() +
                                                  "' is not valid UTF-8 text (invalid byte at offset " +
                                                  std::to_string(offset + 2) + ").");
        }
    }
}

TEST(DccSourceContent, FirstTag) {
    struct Case {
        const char* text;
        std::optional<std::string> tag;
    };
    // Only a tag with a colon counts, even inside a comment, and its prefix may be empty. The name
    // ends at the first character that is not a letter, digit or the like, so my-element gives my,
    // while letters outside ASCII belong to it. A colon with no name after it gives an empty
    // string, which differs from no tag at all.
    const Case cases[] = {
        {kDcc, "digitalCalibrationCertificate"},
        {"<?xml version=\"1.0\"?><!-- <x:y> --><dcc:list id=\"t\">", "y"},
        {"<?xml version=\"1.0\"?>\n<dcc:list refType=\"a\">", "list"},
        {"<digitalCalibrationCertificate xmlns=\"u\"><dcc:admin/>", "admin"},
        {"<root><other/></root>", std::nullopt},
        {"<dcc:my-element>", "my"},
        {"<dcc:a.b>", "a"},
        {"<:lonely>", "lonely"},
        {"<dcc:>", ""},
        {"<dcc:Größe>", "Größe"},
    };
    for (const auto& c : cases) EXPECT_EQ(DccSourceContent(c.text).get_first_tag(), c.tag) << c.text;
}

TEST(DccSourceContent, IsSubschema) {
    struct Case {
        const char* text;
        bool fragment;
    };
    // The answer depends on the first prefixed tag, whatever its prefix. A root without a prefix
    // is passed over, so its child decides and the text counts as a subschema, as does text
    // without tags.
    const Case cases[] = {
        {kDcc, false},
        {"<other:digitalCalibrationCertificate>", false},
        {"<dcc:list/>", true},
        {"<digitalCalibrationCertificate><dcc:administrativeData/>", true},
        {"no markup", true},
    };
    for (const auto& c : cases) EXPECT_EQ(DccSourceContent(c.text).is_subschema(), c.fragment) << c.text;
}

TEST(DccSourceContent, SchemaVersion) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    // A value that does not fit, such as 3+1 or an empty one, does not end the search: the next
    // attribute that fits is taken, here 3.1.2.
    const Case cases[] = {
        {kDcc, "3.3.0"},
        {"<a schemaVersion=\"3.4.0-rc.2\">", "3.4.0-rc.2"},
        {"<a schemaVersion='3.3.0'>", std::nullopt},
        {"<a>", std::nullopt},
        {"<a schemaVersion=\"\">", std::nullopt},
        {"<a schemaVersion=\"3+1\"><b schemaVersion=\"3.1.2\">", "3.1.2"},
        {"<a schemaVersion=\"3.1.2_x\">", "3.1.2_x"},
    };
    for (const auto& c : cases) EXPECT_EQ(DccSourceContent(c.text).get_schema_version(), c.version) << c.text;
}

TEST(DccSourceContent, SchemaLocations) {
    using Pairs = std::vector<SchemaLocation>;
    struct Case {
        const char* text;
        Pairs pairs;
    };
    // One plain space separates two entries, and so does a run of two or more white space
    // characters of other kinds; a single tab or line feed does not. So u1, tab, l1 stays one
    // entry, is paired with u2, and l2 is dropped for want of a partner. Only the first attribute
    // that fits is used, with or without the xsi prefix; a question mark makes one unfit.
    const Case cases[] = {
        {"<a xsi:schemaLocation=\"https://ptb.de/dcc https://ptb.de/dcc/v3.3.0/dcc.xsd\">",
         {{"https://ptb.de/dcc", "https://ptb.de/dcc/v3.3.0/dcc.xsd"}}},
        {"<a xsi:schemaLocation=\"\n    https://ptb.de/dcc   dcc.xsd\n    https://ptb.de/si\n      si.xsd\n  \">",
         {{"https://ptb.de/dcc", "dcc.xsd"}, {"https://ptb.de/si", "si.xsd"}}},
        {"<a xsi:schemaLocation=\"u1 l1\"><b xsi:schemaLocation=\"u2 l2\">", {{"u1", "l1"}}},
        {"<a xsi:schemaLocation=\"https://ptb.de/dcc\nhttps://ptb.de/dcc.xsd\">", {}},
        {"<a xsi:schemaLocation=\"u1\tl1 u2 l2\">", {{"u1\tl1", "u2"}}},
        {"<a xsi:schemaLocation=\"u1 l1 u2\">", {{"u1", "l1"}}},
        {"<a xsi:schemaLocation=\"   \">", {}},
        {"<a xsi:schemaLocation=\"u1 l1?x=1\"><b schemaLocation=\"u2 l2\">", {{"u2", "l2"}}},
        {"<a>", {}},
        // Unicode white space: U+3000 alone joins, two of them separate;
        // U+00A0 at the end is trimmed.
        {"<a xsi:schemaLocation=\"\u3000u1\u3000\u3000l1\u3000u2 l2\u00a0\">", {{"u1", "l1\u3000u2"}}},
        {"<a xsi:schemaLocation=\"\u3000\">", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DccSourceContent(c.text).get_schema_locations(), c.pairs) << c.text;
}

TEST(DccSourceContent, HugeSpaciousSchemaLocationIsReadInFull) {
    std::string gap;
    for (int i = 0; i < 500000; ++i) gap += " \n";
    // Each gap is a million characters long, so the value holds about four million. A matcher that
    // recurses for each character or retries every run of white space would run out of stack or
    // time here.
    const std::string value = gap + "u1" + gap + "l1 u2" + gap + "l2" + gap;
    EXPECT_EQ(DccSourceContent("<a xsi:schemaLocation=\"" + value + "\">").get_schema_locations(),
              (std::vector<SchemaLocation>{{"u1", "l1"}, {"u2", "l2"}}));
    // Refused by the attribute pattern only at its very end.
    EXPECT_EQ(DccSourceContent("<a xsi:schemaLocation=\"" + value + "?\">").get_schema_locations(),
              std::vector<SchemaLocation>{});
}

TEST(DccSourceContent, Namespaces) {
    using Map = xml::NamespaceMap;
    struct Case {
        const char* text;
        Map namespaces;
    };
    // Only prefixed, double-quoted, non-empty declarations are found, wherever they stand in the
    // text. A prefix declared twice keeps its last value, so a maps to urn:three. Not every URI
    // fits the search: urn:one does, but urn:isbn:1 and an address with a query are left out.
    const Case cases[] = {
        {kDcc, {{"dcc", "https://ptb.de/dcc"}, {"si", "https://ptb.de/si"}}},
        {"<a xmlns:a=\"urn:one\" xmlns:b=\"urn:two\"><c xmlns:a=\"urn:three\"/>",
         {{"a", "urn:three"}, {"b", "urn:two"}}},
        {"<a xmlns=\"https://ptb.de/dcc\" xmlns:s='https://ptb.de/si'>", {}},
        {"<a xmlns:q=\"http://x.org/p?q=1\" xmlns:c=\"urn:isbn:1\" xmlns:f=\"http://x.org/ns#\">",
         {{"f", "http://x.org/ns#"}}},
        {"<!-- xmlns:old=\"http://old.org/\" --><a>", {{"old", "http://old.org/"}}},
        {"<a xmlns:e=\"\">", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DccSourceContent(c.text).get_namespaces(), c.namespaces) << c.text;
}

TEST(DccSourceContent, CopiesShareTheirText) {
    DccSourceContent original(std::string{kDcc});
    DccSourceContent copy = original;
    // Comparing addresses rather than text proves that both objects refer to one stored string, so
    // copying does not duplicate a large certificate.
    EXPECT_EQ(&copy.content(), &original.content());
}

}  // namespace
}  // namespace calyra
