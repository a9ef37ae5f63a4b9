/*
 * Runs the dsi-unit program with its arithmetic options, --factor, --mul, --div, --pow and --base,
 * and checks the result it prints. --factor answers with a short object holding the factor and the
 * common base unit, while the others print a full unit line whose "input" is null. Where no factor
 * exists the answer is null with status 0, not an error. An operation that cannot be done ends
 * with status 1 and a misuse of the options with status 2, both with empty standard output and the
 * reason as the last line of standard error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/run_program.h"

namespace calyra::units {
namespace {

using calyra::testing::built_program;
using calyra::testing::run_program;
using Json = nlohmann::ordered_json;

// Inside calyra::units the bare name testing means calyra::testing, which hides the one from
// GoogleTest; that is why the latter is written ::testing further down.
testing::ProgramResult dsi_unit(const std::vector<std::string>& args) {
    return run_program(built_program("dsi-unit"), args);
}

TEST(DsiUnitOperations, FactorOfKilometrePerHourToMetrePerSecond) {
    // The factor says how many of the first unit make one of the second: 1 m/s is 3.6 km/h.
    // Swapping the operands gives the reciprocal, 0.2777777777777778.
    auto result = dsi_unit({"--factor", "\\kilo\\metre\\per\\hour", "\\metre\\per\\second"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, R"({"factor":3.6,"base_unit":"\\metre\\second\\tothe{-1}"})"
                          "\n");
}

// Factors are computed exactly and rounded once: an exact conversion
// prints exactly, in the number text of every other factor.
TEST(DsiUnitOperations, ExactFactorsPrintExactly) {
    struct Case {
        std::string from, to, factor;
    };
    // One litre is 1000 cubic centimetres, and one joule is 1/3600000 of a kilowatt hour. Since
    // 0.01 has no exact double, cubing it in floating point could print something slightly off
    // 1000.0.
    for (const Case& c : std::vector<Case>{
             {"\\centi\\metre\\tothe{3}", "\\litre", "1000.0"},
             {"\\litre", "\\centi\\metre\\tothe{3}", "0.001"},
             {"\\milli\\litre", "\\centi\\metre\\tothe{3}", "1.0"},
             {"\\hour", "\\second", "0.0002777777777777778"},
             {"\\kilo\\watt\\hour", "\\joule", "2.7777777777777776e-07"},
             {"\\electronvolt", "\\joule", "6.241509074460762e+18"},
             {"m.s-1", "km.h-1", "0.2777777777777778"},
         }) {
        auto result = dsi_unit({"--factor", c.from, c.to});
        EXPECT_EQ(result.status, 0) << result.err;
        // Comparing the dumped text instead of the number also pins the notation: 1000 and 1000.0
        // are equal as numbers but not as text.
        EXPECT_EQ(Json::parse(result.out)["factor"].dump(), c.factor) << c.from << " -> " << c.to;
    }
}

// Degree Celsius and kelvin measure one quantity from different zeros.
TEST(DsiUnitOperations, UnitsThatDifferByAnOffsetSaySo) {
    auto result = dsi_unit({"--factor", "\\degreecelsius", "\\kelvin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, R"({"factor":null,"base_unit":null,"offset":true})"
                          "\n");
    result = dsi_unit({"--factor", "\\kelvin", "\\degreecelsius"});
    EXPECT_EQ(Json::parse(result.out)["offset"], true);
    result = dsi_unit({"--factor", "\\degreecelsius", "\\second"});
    // For units of different quantities the "offset" key is absent, not false, so a reader has to
    // test for its presence.
    EXPECT_FALSE(Json::parse(result.out).contains("offset"));
}

TEST(DsiUnitOperations, CancellingPrefixesGiveFactorOne) {
    // The prefixes cancel, 0.1² × 10² = 1, and the two squared metres merge into metre to the
    // fourth.
    std::string unit = "\\deci\\metre\\tothe{2}\\deca\\metre\\tothe{2}";
    auto result = dsi_unit({"--factor", unit, unit});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, R"({"factor":1.0,"base_unit":"\\metre\\tothe{4}"})"
                          "\n");
}

TEST(DsiUnitOperations, FactorOfUnrelatedUnitsIsNull) {
    auto result = dsi_unit({"--factor", "\\metre", "\\second"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, R"({"factor":null,"base_unit":null})"
                          "\n");
}

struct OperationCase {
    std::vector<std::string> args;
    std::string str;  // D-SI string form of the result
    std::string sirp;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside
// OperationCase. It makes a failing case show its arguments instead of raw bytes.
void PrintTo(const OperationCase& c, std::ostream* out) {
    for (const auto& arg : c.args) *out << arg << ' ';
}

class Operations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(Operations, PrintTheResultingUnit) {
    auto result = dsi_unit(GetParam().args);
    EXPECT_EQ(result.status, 0) << result.err;
    Json line = Json::parse(result.out);
    // The unit was computed, not typed, so there is no input text to repeat.
    EXPECT_TRUE(line["input"].is_null());
    EXPECT_EQ(line["str"], GetParam().str);
    EXPECT_EQ(line["sirp"], GetParam().sirp);
}

// Kilo times milli cancels to 1, so no factor remains in front of metre second. The power -1 swaps
// numerator and denominator. A millibar is 0.001 × 100000 = 100 in base units, which "str" writes
// as a factor in front and "sirp" as the prefix h.
INSTANTIATE_TEST_SUITE_P(
    Table, Operations,
    ::testing::Values(OperationCase{{"--div", "\\metre", "\\second"}, "\\metre\\per\\second", "m.s-1"},
                      OperationCase{{"--mul", "\\kilo\\metre", "\\milli\\second"}, "\\metre\\second", "m.s"},
                      OperationCase{{"--pow", "\\metre", "0.5"}, "\\metre\\tothe{1_2}", "m1_2"},
                      OperationCase{{"--pow", "\\metre", "2/3"}, "\\metre\\tothe{2_3}", "m2_3"},
                      OperationCase{{"--pow", "\\metre\\per\\second", "-1"}, "\\second\\per\\metre", "s.m-1"},
                      OperationCase{{"--pow", "\\metre", "+2"}, "\\metre\\tothe{2}", "m2"},
                      OperationCase{{"--base", "\\newton"}, "\\kilogram\\metre\\second\\tothe{-2}", "kg.m.s-2"},
                      OperationCase{{"--base", "\\milli\\bar"}, "100.0*\\kilogram\\metre\\tothe{-1}\\second\\tothe{-2}",
                                    "hkg.m-1.s-2"}));

TEST(DsiUnitOperations, ARenderingThatFailsIsNullWithItsMessage) {
    // Kilometre times metre leaves a factor of 1000. Renderings fail one by one: "str" and "utf8"
    // can write the factor, while "sirp" and "pid" turn null and put their message under their own
    // key in "errors".
    auto result = dsi_unit({"--mul", "\\kilo\\metre", "\\metre"});
    Json line = Json::parse(result.out);
    EXPECT_EQ(line["str"], "1000.0*\\metre\\tothe{2}");
    EXPECT_EQ(line["utf8"], "1000.0*m²");
    EXPECT_TRUE(line["sirp"].is_null());
    EXPECT_TRUE(line["pid"].is_null());
    EXPECT_EQ(line["errors"], Json({{"sirp", "Unsupported scale factor for SI RP: 1000.0"},
                                    {"pid", "Unsupported scale factor for SI RP: 1000.0"}}));
}

TEST(DsiUnitOperations, FailuresAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        // Matched against the end of standard error, so that warnings printed before it do not
        // matter.
        std::string last_error_line;
    };
    // Quetta is 10^30, so its eleventh power, 10^330, exceeds the largest double, about 1.8 ×
    // 10^308; the exponent of 310 nines is too large in the same way. The operand with two \per
    // has more than one fraction and is refused by --mul.
    const Case cases[] = {
        {{"--pow", "\\metre", "\\second"}, 1, "Exponent must be a real number"},
        {{"--mul", "|abc", "\\metre"}, 1, "Can't do math with non-DSI units"},
        {{"--mul", "\\metre", "\\metre\\per\\second\\per\\kelvin"}, 1,
         "D-SI tree with more than one fraction cannot be multiplied"},
        // No infinite factor and no exponent that would not read back.
        {{"--pow", "\\quetta\\metre\\tothe{11}", "1"}, 1, "Numerical result out of range"},
        {{"--mul", "\\quetta\\metre\\tothe{11}", "\\metre"}, 1, "Numerical result out of range"},
        {{"--base", "\\quetta\\metre\\tothe{11}"}, 1, "Numerical result out of range"},
        {{"--pow", "\\metre\\tothe{" + std::string(310, '9') + "}", "2"}, 1, "Numerical result out of range"},
        {{"--mul", "\\metre"}, 2, "dsi-unit: error: --mul takes 2 operands"},
        // A misspelt option is no unit.
        {{"--fctor", "\\metre", "b"}, 2, "dsi-unit: error: unrecognized option: --fctor"},
        {{"-x"}, 2, "dsi-unit: error: unrecognized option: -x"},
        {{"\\metre", "--mul", "\\metre"}, 2, "dsi-unit: error: --mul must come first, followed by its operands"},
        {{"--base"}, 2, "dsi-unit: error: --base takes 1 operand"},
    };
    for (const auto& c : cases) {
        auto result = dsi_unit(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        // Nothing may reach standard output on failure, so a program reading the JSON is not
        // handed a partial result.
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_TRUE(result.err.ends_with(c.last_error_line + "\n")) << result.err;
    }
}

}  // namespace
}  // namespace calyra::units
