/*
 * Runs the built dsi-unit program as a separate process and checks what its caller sees: one JSON
 * object per unit on standard output, warnings and notes on standard error, and the exit status.
 * The tests hand unit strings to run_program as arguments, turn the captured output into JSON
 * values with json_lines, and compare fields by key. No state passes from one test to the next, so
 * they can run in any order. The cases cover invalid units, empty text and bytes that are not
 * UTF-8 as well as well-formed units.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/run_program.h"

namespace calyra::units {
namespace {

using calyra::testing::built_program;
using calyra::testing::run_program;
using Json = nlohmann::ordered_json;

// Json::parse throws on a blank or malformed line, so stray text on standard output fails the
// calling test. The newline that ends the output adds no extra element, because getline stops at
// the end of the stream.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

TEST(DsiUnitApp, PrintsOneLinePerUnitWithKeysInOrder) {
    auto result = run_program(built_program("dsi-unit"),
                              {"\\kilo\\metre\\per\\second\\tothe{2}", "km.s-2", "\\metr", "", "|xyz"});
    // A single bad argument such as \metr is enough for status 1, yet the other units are still
    // printed.
    EXPECT_EQ(result.status, 1);
    auto lines = json_lines(result.out);
    // ASSERT stops the test here, since the checks below index up to lines[4] and would read past
    // the end of a shorter vector.
    ASSERT_EQ(lines.size(), 5u);

    // The order can be checked because Json is ordered_json, which keeps keys as they were read;
    // plain nlohmann::json would sort them.
    std::vector<std::string> keys;
    for (const auto& item : lines[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"input", "dsi_string", "str", "valid", "non_dsi_unit", "scale_factor",
                                              "warnings", "tree", "utf8", "latex", "sirp", "pid", "repr", "errors",
                                              "readable", "suggestion"}));

    // Pins the line to the byte, including number text such as 1.0. The outer array of "tree"
    // holds numerator and denominator, so second carries exponent "2" there, while the one-line
    // "sirp" form has to write it as s-2.
    EXPECT_EQ(lines[0].dump(),
              R"({"input":"\\kilo\\metre\\per\\second\\tothe{2}","dsi_string":"\\kilo\\metre\\per\\second\\tothe{2}",)"
              R"("str":"\\kilo\\metre\\per\\second\\tothe{2}","valid":true,"non_dsi_unit":false,"scale_factor":1.0,)"
              R"("warnings":[],"tree":[[{"prefix":"kilo","unit":"metre","exponent":"1","valid":true,"scale_factor":1.0}],)"
              R"([{"prefix":"","unit":"second","exponent":"2","valid":true,"scale_factor":1.0}]],)"
              R"("utf8":"km/s²","latex":"$$\\frac{\\mathrm{k}\\mathrm{m}}{\\mathrm{s}^{2}}$$","sirp":"km.s-2",)"
              R"("pid":"https://si-digital-framework.org/SI/units/kilometre.second-2","repr":"km/s²","errors":{},)"
              R"("readable":"km·s⁻²","suggestion":null})");
    // The compact form has no fraction: both nodes sit in tree[0], the minus sign stays in the
    // exponent, and "str" therefore uses \tothe{-2} instead of \per.
    EXPECT_EQ(lines[1]["tree"][0][1]["exponent"], "-2");
    EXPECT_EQ(lines[1]["str"], "\\kilo\\metre\\second\\tothe{-2}");
    EXPECT_EQ(lines[2]["warnings"][0],
              "The identifier «metr» does not match any D-SI units! Did you mean one of these «\\metre»?");
    // An empty argument comes out as the text NULL, and the leading bar in "str" marks it as a
    // non-D-SI unit.
    EXPECT_EQ(lines[3]["dsi_string"], "NULL");
    EXPECT_EQ(lines[3]["str"], "|NULL");
    EXPECT_EQ(lines[3]["non_dsi_unit"], true);
    // Text behind a bar counts as valid as a whole although its single tree node is not, so the
    // two flags must not be merged.
    EXPECT_EQ(lines[4]["str"], "|xyz");
    EXPECT_EQ(lines[4]["valid"], true);
    EXPECT_EQ(lines[4]["tree"][0][0]["valid"], false);
}

TEST(DsiUnitApp, ExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 0 means success, 1 that a unit was invalid, 2 a usage error, which includes having no
    // arguments. After "--" the text -h is read as a unit, hence 1 where the bare option gives 0.
    const Case cases[] = {
        {{"\\metre", "m.s-1"}, 0},
        {{"\\metre", "\\xyz"}, 1},
        {{"-h"}, 0},
        {{}, 2},
        {{"--", "-h"}, 1},
        {{"--version"}, 0},
        {{"--fctor", "a", "b"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(run_program(built_program("dsi-unit"), c.args).status, c.status);
}

// Every spelling of a unit has the one identifier; an invalid unit has none.
TEST(DsiUnitApp, OneIdentifierPerUnit) {
    const std::string base = "https://si-digital-framework.org/SI/units/";
    struct Case {
        std::vector<std::string> spellings;
        std::string pid;
    };
    // Order and repetition must not matter: m.kg.m.s-2 names metre twice, and its two factors have
    // to merge into metre2 behind kilogram.
    for (const Case& c : std::vector<Case>{
             {{"m.s-1", "s-1.m", "\\metre\\per\\second", "\\second\\tothe{-1}\\metre"}, base + "metre.second-1"},
             {{"kg.m2.s-2", "s-2.m2.kg", "\\kilogram\\metre\\tothe{2}\\per\\second\\tothe{2}", "m.kg.m.s-2"},
              base + "kilogram.metre2.second-2"},
             {{"km.s-2", "\\kilo\\metre\\per\\second\\tothe{2}"}, base + "kilometre.second-2"},
         }) {
        auto result = run_program(built_program("dsi-unit"), c.spellings);
        for (const auto& line : json_lines(result.out)) EXPECT_EQ(line["pid"], c.pid) << line["input"];
    }
    auto invalid = run_program(built_program("dsi-unit"), {"--", "m\\kelvin"});
    auto lines = json_lines(invalid.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["valid"], false);
    EXPECT_TRUE(lines[0]["pid"].is_null());
    // The null "pid" is explained under the same key in "errors".
    EXPECT_EQ(lines[0]["errors"]["pid"], "An invalid unit has no identifier.");
}

// A warning is reported on standard error once, however many renderings meet it.
TEST(DsiUnitApp, EachWarningIsReportedOnce) {
    auto invalid = run_program(built_program("dsi-unit"), {"\\metr"});
    // Equal positions from find and rfind mean that the prefix occurs no more than once.
    EXPECT_EQ(invalid.err.find("dsi-unit: warning: "), invalid.err.rfind("dsi-unit: warning: ")) << invalid.err;
    auto result = run_program(built_program("dsi-unit"), {"\\metre\\tothe{1/2}"});
    // Without this check, empty error output would pass the loop below with nothing compared.
    ASSERT_FALSE(result.err.empty());
    std::istringstream lines(result.err);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
}

// A product is written with a dot where the compact form would read as a
// prefix: metre times second is not millisecond.
TEST(DsiUnitApp, ReadableFormSeparatesTheSymbolsOfAProduct) {
    auto result = run_program(built_program("dsi-unit"), {"\\metre\\second\\tothe{-1}", "\\milli\\second\\tothe{-1}",
                                                          "\\metre\\newton", "\\metr"});
    auto lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 4u);
    // The "utf8" texts of these two units are equal, so "readable" is what tells metre per second
    // from per millisecond.
    EXPECT_EQ(lines[0]["utf8"], lines[1]["utf8"]);
    EXPECT_EQ(lines[0]["readable"], "m·s⁻¹");
    EXPECT_EQ(lines[1]["readable"], "ms⁻¹");
    EXPECT_EQ(lines[2]["readable"], "m·N");
    EXPECT_TRUE(lines[3]["readable"].is_null());
}

// Warnings are the program's own ("dsi-unit: warning: ..."), and a unit
// typed the common way is answered with its D-SI spelling.
TEST(DsiUnitApp, CommonSpellingsAreAnsweredWithTheirDsiSpelling) {
    struct Case {
        std::string typed;
        // Left empty where no suggestion is expected.
        std::optional<std::string> dsi;
    };
    // A slash becomes \per and a written negative exponent stays negative, so kg/m3 and kg·m⁻³ get
    // different spellings of one unit. One unknown part, as in km/xyz, leaves the whole text
    // without a suggestion.
    const Case cases[] = {
        {"km/h", "\\kilo\\metre\\per\\hour"},
        {"°C", "\\degreecelsius"},
        {"%", "\\percent"},
        {"m/s^2", "\\metre\\per\\second\\tothe{2}"},
        {"kg·m⁻³", "\\kilogram\\metre\\tothe{-3}"},
        {"kg/m3", "\\kilogram\\per\\metre\\tothe{3}"},
        {"ppm", std::nullopt},  // a reference-point unit already, so no defect
        {"km/xyz", std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = run_program(built_program("dsi-unit"), {c.typed});
        auto lines = json_lines(result.out);
        ASSERT_EQ(lines.size(), 1u) << c.typed;
        EXPECT_EQ(result.err.find("RuntimeWarning"), std::string::npos) << result.err;
        if (!c.dsi) {
            EXPECT_TRUE(lines[0]["suggestion"].is_null()) << c.typed;
            continue;
        }
        EXPECT_EQ(lines[0]["suggestion"], *c.dsi) << c.typed;
        EXPECT_NE(result.err.find("dsi-unit: warning: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("dsi-unit: note: did you mean «" + *c.dsi + "»?"), std::string::npos) << result.err;
        // What is suggested is itself a valid unit.
        auto suggested = run_program(built_program("dsi-unit"), {*c.dsi});
        EXPECT_EQ(suggested.status, 0) << *c.dsi;
    }
}

TEST(DsiUnitApp, HelpExplainsTheOutput) {
    auto result = run_program(built_program("dsi-unit"), {"--help"});
    // Help that was asked for goes to standard output.
    EXPECT_TRUE(result.out.starts_with("Usage: dsi-unit"));
    EXPECT_NE(result.out.find("non_dsi_unit"), std::string::npos);
}

TEST(DsiUnitApp, TextExponentAndInvalidUtf8StayReadable) {
    auto result = run_program(built_program("dsi-unit"), {"\\metre\\tothe{a}", "\\\xFF"});
    auto lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["tree"][0][0]["exponent"], "a");
    // JSON text has to be UTF-8, so the lone byte FF is replaced by U+FFFD, whose encoding is EF
    // BF BD.
    EXPECT_EQ(lines[1]["input"], "\\\xEF\xBF\xBD");
    EXPECT_EQ(lines[1]["valid"], false);
}

}  // namespace
}  // namespace calyra::units
