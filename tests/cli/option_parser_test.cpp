/*
 * Pins down how OptionParser turns a list of words into named values, a usage error or the help
 * text. Tables of accepted and refused command lines run through one shared parser shape, and a
 * helper captures both output streams so the tests can check silence as well as text. The help and
 * usage layouts are compared with full literals, so a change of wording, column or line break
 * shows up here. The last tests cover a positional that takes several words and lookups of names
 * the parser does not know.
 */
#include "cli/option_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "calyra/errors.h"

namespace calyra::cli {
namespace {

// A parser shaped like the validation command's, with two long names that
// share a prefix to reach the ambiguity rules.
OptionParser validate_like_parser() {
    OptionParser parser("dcc-validate", "Validates DCC files.");
    parser.add_positional("dcc_file", "The file.");
    // Values are looked up by the long name without its dashes, so this one is read as "version",
    // whether -v or --version was typed.
    parser.add_option({"-v", "--version"}, "Version.");
    parser.add_option({"-m", "--mode"}, "Mode.", {.default_value = "schema", .choices = {"schema", "content", "full"}});
    parser.add_option({"-o", "--output"}, "Out.");
    parser.add_option({"--output-path"}, "Out path.", {.default_value = "."});
    // Looked up as "ignore_cache": the dash inside the name becomes an underscore, and asking for
    // the dashed spelling throws.
    parser.add_flag({"--ignore-cache"}, "Ignore.");
    return parser;
}

// What a parse gave and what it wrote on each stream.
struct Parsed {
    // Tests false both for the help exit and for a usage error; exit_status tells them apart, 0
    // for help and 2 for an error.
    ParseResult result;
    std::string out;
    std::string err;
};

// Takes the parser by const reference, so one parser can serve several parses and nothing from an
// earlier one may carry over.
Parsed parse(const OptionParser& parser, const std::vector<std::string>& words) {
    std::ostringstream out, err;
    ParseResult result = parser.parse(words, out, err);
    return {std::move(result), out.str(), err.str()};
}

struct Accepted {
    std::vector<std::string> words;
    std::string dcc_file;
    // Plain string, since the declared default fills it in: {"cert.xml"} alone gives "schema".
    std::string mode;
    // Empty optional means the option was not given and has no default. That differs from an empty
    // value: {"-o", ""} must give "" and not nullopt.
    std::optional<std::string> version;
    std::optional<std::string> output;
    bool ignore_cache;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. The brackets keep empty words visible: {"cert.xml", "-o", ""} prints as
// [cert.xml][-o][].
void PrintTo(const Accepted& c, std::ostream* os) {
    for (const auto& word : c.words) *os << '[' << word << ']';
}

class OptionParserAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(OptionParserAccepts, AssignsEveryValue) {
    const Accepted& expected = GetParam();
    const Parsed parsed = parse(validate_like_parser(), expected.words);
    // Fatal on purpose: the next line dereferences the result, which holds no arguments after a
    // refused parse.
    ASSERT_TRUE(parsed.result) << parsed.err;
    const ParsedArguments& args = *parsed.result;
    EXPECT_EQ(args.value("dcc_file"), expected.dcc_file);
    EXPECT_EQ(args.value("mode"), expected.mode);
    // get() returns an optional and so can tell an absent option from an empty one, which value()
    // in the lines above has no need to do.
    EXPECT_EQ(args.get("version"), expected.version);
    EXPECT_EQ(args.get("output"), expected.output);
    EXPECT_EQ(args.given("ignore_cache"), expected.ignore_cache);
    // Joining both streams checks in one step that a successful parse prints nothing at all.
    EXPECT_EQ(parsed.out + parsed.err, "");
}

// The rows cover each way to attach a value: "-m full", "-mfull", "-m=content" (the equals sign is
// dropped), "--mode=full" and the unique prefix "--mo". A repeated option keeps its last value, so
// "-m full --mode content" gives content. A value that starts with a dash gets through behind an
// equals sign, as in "--output=-x", and a lone "-" is an ordinary value. After "--" a word like
// "-odd.xml" is positional, and "-1.5" is taken as positional even without it.
INSTANTIATE_TEST_SUITE_P(
    Words, OptionParserAccepts,
    ::testing::Values(
        Accepted{{"cert.xml"}, "cert.xml", "schema", std::nullopt, std::nullopt, false},
        Accepted{{"cert.xml", "-m", "full"}, "cert.xml", "full", std::nullopt, std::nullopt, false},
        Accepted{{"-mfull", "cert.xml"}, "cert.xml", "full", std::nullopt, std::nullopt, false},
        Accepted{{"-m=content", "cert.xml"}, "cert.xml", "content", std::nullopt, std::nullopt, false},
        Accepted{{"--mode=full", "cert.xml"}, "cert.xml", "full", std::nullopt, std::nullopt, false},
        Accepted{{"--mo", "content", "cert.xml"}, "cert.xml", "content", std::nullopt, std::nullopt, false},
        Accepted{{"cert.xml", "--mo=full"}, "cert.xml", "full", std::nullopt, std::nullopt, false},
        Accepted{{"cert.xml", "-m", "full", "--mode", "content"}, "cert.xml", "content", std::nullopt, std::nullopt,
                 false},
        Accepted{{"cert.xml", "--ign"}, "cert.xml", "schema", std::nullopt, std::nullopt, true},
        Accepted{{"--ignore-cache", "--ignore-cache", "cert.xml"}, "cert.xml", "schema", std::nullopt, std::nullopt,
                 true},
        Accepted{{"-v", "3.3.0", "cert.xml"}, "cert.xml", "schema", "3.3.0", std::nullopt, false},
        Accepted{{"--ver=3.4.0-rc.2", "cert.xml"}, "cert.xml", "schema", "3.4.0-rc.2", std::nullopt, false},
        // An exact long name wins over the longer name it is a prefix of.
        Accepted{{"cert.xml", "--output", "log.txt"}, "cert.xml", "schema", std::nullopt, "log.txt", false},
        Accepted{{"cert.xml", "-o", ""}, "cert.xml", "schema", std::nullopt, "", false},
        Accepted{{"cert.xml", "--output="}, "cert.xml", "schema", std::nullopt, "", false},
        Accepted{{"cert.xml", "-o="}, "cert.xml", "schema", std::nullopt, "", false},
        Accepted{{"cert.xml", "--output=-x"}, "cert.xml", "schema", std::nullopt, "-x", false},
        Accepted{{"cert.xml", "-o", "-"}, "cert.xml", "schema", std::nullopt, "-", false},
        Accepted{{"--", "-odd.xml"}, "-odd.xml", "schema", std::nullopt, std::nullopt, false},
        Accepted{{"-1.5"}, "-1.5", "schema", std::nullopt, std::nullopt, false}));

struct Refused {
    std::vector<std::string> words;
    // Only the part after "dcc-validate: error: "; the test adds the usage text, that prefix and
    // the final line feed.
    std::string error;
};

// An empty word list prints nothing, as for the first refused row.
void PrintTo(const Refused& c, std::ostream* os) {
    for (const auto& word : c.words) *os << '[' << word << ']';
}

class OptionParserRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(OptionParserRefuses, WithAUsageError) {
    const Refused& expected = GetParam();
    const Parsed parsed = parse(validate_like_parser(), expected.words);
    ASSERT_FALSE(parsed.result) << "expected a usage error";
    EXPECT_EQ(parsed.result.exit_status, 2);
    // Written out instead of taken from usage(), so these cases also fail when the wrapping
    // changes. The first line is 76 columns wide and the --output-path group would add 28 more, so
    // it moves down, indented by 20, the width of "usage: dcc-validate ". Once the usage wraps,
    // the positionals start a line of their own.
    const std::string usage =
        "usage: dcc-validate [-h] [-v VERSION] [-m {schema,content,full}] [-o OUTPUT]\n"
        "                    [--output-path OUTPUT_PATH] [--ignore-cache]\n"
        "                    dcc_file\n";
    EXPECT_EQ(parsed.err, usage + "dcc-validate: error: " + expected.error + "\n");
    EXPECT_EQ(parsed.out, "");
}

// Option names may be shortened but choices may not: "--mode=fu" is refused, and so is "FULL",
// because case counts. "-m --ignore-cache" lacks a value, since a word that names an option is not
// taken as one. Unknown words are collected and reported together in the order typed, as in
// "--bogus -x"; the "--" separator is left out of that list.
INSTANTIATE_TEST_SUITE_P(
    Words, OptionParserRefuses,
    ::testing::Values(
        Refused{{}, "the following arguments are required: dcc_file"},
        Refused{{"cert.xml", "-m", "FULL"},
                "argument -m/--mode: invalid choice: 'FULL' (choose from 'schema', 'content', 'full')"},
        Refused{{"cert.xml", "--mode=fu"},
                "argument -m/--mode: invalid choice: 'fu' (choose from 'schema', 'content', 'full')"},
        Refused{{"cert.xml", "--out", "x"}, "ambiguous option: --out could match --output, --output-path"},
        Refused{{"cert.xml", "--o=x"}, "ambiguous option: --o could match --output, --output-path"},
        Refused{{"cert.xml", "-m"}, "argument -m/--mode: expected one argument"},
        Refused{{"cert.xml", "--mode"}, "argument -m/--mode: expected one argument"},
        Refused{{"-m", "--ignore-cache", "cert.xml"}, "argument -m/--mode: expected one argument"},
        Refused{{"cert.xml", "--ignore-cache=yes"}, "argument --ignore-cache: ignored explicit argument 'yes'"},
        Refused{{"cert.xml", "extra"}, "unrecognized arguments: extra"},
        Refused{{"cert.xml", "--bogus", "-x"}, "unrecognized arguments: --bogus -x"},
        Refused{{"cert.xml", "--bogus=1"}, "unrecognized arguments: --bogus=1"},
        Refused{{"cert.xml", "--", "-x", "y"}, "unrecognized arguments: -x y"},
        // Choices are checked before required arguments, and both before leftovers.
        Refused{{"-m", "x", "--bogus"},
                "argument -m/--mode: invalid choice: 'x' (choose from 'schema', 'content', 'full')"},
        Refused{{"--bogus"}, "the following arguments are required: dcc_file"}));

TEST(OptionParserHelp, PrintsTheHelpTextToStdoutAndExitsWithZero) {
    // The first entry spells out its type so that the element type of the list can be deduced; the
    // plain braces after it convert to that type. The rows show that help needs no dcc_file and
    // wins over an unknown word before it, as leftovers are reported only once all words are read.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"-h"}, {"--help"}, {"--he"},
                                                  {"cert.xml", "-m", "full", "-h"}, {"--bogus", "-h"}}) {
        const Parsed parsed = parse(validate_like_parser(), words);
        // The help exit yields no arguments either, so the result tests false although the status
        // is 0.
        ASSERT_FALSE(parsed.result) << "expected the help exit";
        EXPECT_EQ(parsed.result.exit_status, 0);
        EXPECT_EQ(parsed.out, validate_like_parser().help());
        EXPECT_EQ(parsed.err, "");
    }
}

TEST(OptionParserHelp, LaysOutUsageDescriptionAndBothSections) {
    // Help texts start after 24 columns. "  -o, --output OUTPUT" takes 21 and leaves room for a
    // gap, while "  -v, --version VERSION" takes 23, too many for a gap of two spaces, so its text
    // goes on the next line. The -h row appears without having been declared.
    EXPECT_EQ(validate_like_parser().help(),
              "usage: dcc-validate [-h] [-v VERSION] [-m {schema,content,full}] [-o OUTPUT]\n"
              "                    [--output-path OUTPUT_PATH] [--ignore-cache]\n"
              "                    dcc_file\n"
              "\n"
              "Validates DCC files.\n"
              "\n"
              "positional arguments:\n"
              "  dcc_file              The file.\n"
              "\n"
              "options:\n"
              "  -h, --help            show this help message and exit\n"
              "  -v, --version VERSION\n"
              "                        Version.\n"
              "  -m, --mode {schema,content,full}\n"
              "                        Mode.\n"
              "  -o, --output OUTPUT   Out.\n"
              "  --output-path OUTPUT_PATH\n"
              "                        Out path.\n"
              "  --ignore-cache        Ignore.\n");
}

TEST(OptionParserHelp, WrapsLongHelpTextsUnderTheirColumn) {
    OptionParser parser("dcc-cache",
                        "Cache manager related with DCC-XSD files. It creates a simple terminal UI to cache new "
                        "files, show the current cache or clean the cache.");
    // An optional positional is shown in brackets in the usage, as [version].
    parser.add_positional("version", "Specific DCC version to work over. If not specified, the tool will operate "
                          "over all cached versions.", Presence::optional);
    // Without a metavar the value is named after the option in capitals: --uri gives URI, as
    // --output-path gives OUTPUT_PATH above.
    parser.add_option({"--uri"}, "Link to where the released 'dcc.xsd' is stored.");
    parser.add_flag({"-U", "--update"}, "Updates all cached files of already cached versions with the released "
                    "online files.");
    // The text column follows the widest entry when that is short: "  -U, --update" takes 14
    // columns, plus a gap of two makes 16. Wrapped lines continue under that column. The
    // description breaks after "to" at 76 columns, since "cache" would bring the line to 82.
    EXPECT_EQ(parser.help(),
              "usage: dcc-cache [-h] [--uri URI] [-U] [version]\n"
              "\n"
              "Cache manager related with DCC-XSD files. It creates a simple terminal UI to\n"
              "cache new files, show the current cache or clean the cache.\n"
              "\n"
              "positional arguments:\n"
              "  version       Specific DCC version to work over. If not specified, the tool\n"
              "                will operate over all cached versions.\n"
              "\n"
              "options:\n"
              "  -h, --help    show this help message and exit\n"
              "  --uri URI     Link to where the released 'dcc.xsd' is stored.\n"
              "  -U, --update  Updates all cached files of already cached versions with the\n"
              "                released online files.\n");
}

TEST(OptionParserHelp, WrapsALongUsageLine) {
    OptionParser parser("long-program-name", "x");
    // An explicit metavar is printed as given, so alpha_VALUE keeps its small letters.
    for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"})
        parser.add_option({"--" + std::string(name) + "-option"}, "", {.metavar = std::string(name) + "_VALUE"});
    parser.add_positional("first_input", "");
    parser.add_positional("second_input", "", Presence::optional);
    // A group is never split between option and value name. The first line ends at 58 columns
    // because the --bravo-option group would make it 87. Continuation lines are indented by 25,
    // the width of "usage: long-program-name ".
    EXPECT_EQ(parser.usage(),
              "usage: long-program-name [-h] [--alpha-option alpha_VALUE]\n"
              "                         [--bravo-option bravo_VALUE]\n"
              "                         [--charlie-option charlie_VALUE]\n"
              "                         [--delta-option delta_VALUE]\n"
              "                         [--echo-option echo_VALUE]\n"
              "                         [--foxtrot-option foxtrot_VALUE]\n"
              "                         first_input [second_input]\n");
}

TEST(OptionParserOneOrMore, TakesEveryPositionalWordInOrder) {
    OptionParser parser("dcc-check", "Checks files.");
    parser.add_positional("path", "Files.", Presence::one_or_more);
    parser.add_option({"-m", "--mode"}, "Mode.", {.default_value = "full"});
    parser.add_flag({"--ignore-cache"}, "Ignore.");
    EXPECT_EQ(parser.usage(), "usage: dcc-check [-h] [-m MODE] [--ignore-cache] path [path ...]\n");

    // Positional words are gathered from between the options. The "--" itself is dropped, and it
    // lets "-c.xml" through as a path.
    const Parsed parsed = parse(parser, {"b.xml", "-m", "schema", "a", "--ignore-cache", "--", "-c.xml"});
    ASSERT_TRUE(parsed.result) << parsed.err;
    const ParsedArguments& args = *parsed.result;
    EXPECT_EQ(args.values("path"), (std::vector<std::string>{"b.xml", "a", "-c.xml"}));
    EXPECT_EQ(args.value("mode"), "schema");
    // An option with a single value cannot be read as a list, even though its name is declared.
    EXPECT_THROW(args.values("mode"), RuntimeError);

    // Parses again with the same parser: the paths of the first parse must not satisfy the
    // requirement here.
    const Parsed missing = parse(parser, {"-m", "schema"});
    ASSERT_FALSE(missing.result) << "no path given";
    EXPECT_EQ(missing.result.exit_status, 2);
    EXPECT_NE(missing.err.find("dcc-check: error: the following arguments are required: path"), std::string::npos);
}

TEST(ParsedArguments, RefusesNamesThatWereNeverDeclared) {
    const Parsed parsed = parse(validate_like_parser(), {"cert.xml"});
    ASSERT_TRUE(parsed.result);
    const ParsedArguments& args = *parsed.result;
    // Prefixes work only for words on the command line; a lookup needs the full name, so "mod"
    // does not find "mode".
    EXPECT_THROW(args.get("mod"), RuntimeError);
    EXPECT_THROW(args.given("ignore-cache"), RuntimeError);
}

}  // namespace
}  // namespace calyra::cli
