/*
 * Pins the tables that give the symbol, LaTeX text, scale and base-unit conversion of prefixes and
 * units, and the maps that lead from a symbol or scale back to a name. Row counts catch a lost or
 * added row, and single entries catch a changed character or digit. A reverse map can hold one
 * name for each symbol or scale, so the tests also check that prefixes share neither and settle
 * which unit the shared symbol B means. The last test fixes the order of the rows, which a lookup
 * by key would not notice.
 */
#include "units/unit_mapping.h"

#include <gtest/gtest.h>

#include <set>

namespace calyra::units {
namespace {

TEST(UnitMapping, MapsHoldEveryRowOfTheirSourceTables) {
    // The 33 entries of the lookup maps include the empty prefix. The two reverse maps reach that
    // number only if no symbol and no scale occurs twice.
    EXPECT_EQ(DSI_PREFIX_MAP.size(), 33u);
    for (std::size_t size : {PREFIX_TO_LATEX_MAP.size(), PREFIX_TO_UTF_MAP.size(), UTF_TO_PREFIX_MAP.size(),
                             PREFIX_TO_SCALE_MAP.size(), SCALE_TO_PREFIX_MAP.size()})
        EXPECT_EQ(size, 33u);
    EXPECT_EQ(DSI_UNIT_TO_UTF_MAP.size(), 65u);
    EXPECT_EQ(DSI_UNIT_TO_LATEX_MAP.size(), 65u);
    // Bel and byte share "B", so one symbol fewer.
    EXPECT_EQ(UTF_TO_UNIT_MAP.size(), 64u);
    // Fewer than the 65 units, because the rows of BASE_DSI_UNIT_MAP have no conversion list.
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.size(), 57u);
}

TEST(UnitMapping, SymbolBIsByteNeverBel) {
    // Writing and reading are not symmetric here: a bel is written as B, but B is read as byte.
    EXPECT_EQ(UTF_TO_UNIT_MAP.at("B"), "byte");
    EXPECT_EQ(DSI_UNIT_TO_UTF_MAP.at("bel"), "B");
    EXPECT_EQ(DSI_UNIT_TO_LATEX_MAP.at("byte"), "\\mathrm{Byte}");
}

TEST(UnitMapping, EmptyPrefixIsInEveryPrefixMap) {
    // With these entries a unit without a prefix can go through the same lookups as one with a
    // prefix: it gets no symbol and the scale 1.0.
    EXPECT_EQ(PREFIX_TO_LATEX_MAP.at(""), "");
    EXPECT_EQ(PREFIX_TO_UTF_MAP.at(""), "");
    EXPECT_EQ(UTF_TO_PREFIX_MAP.at(""), "");
    EXPECT_EQ(PREFIX_TO_SCALE_MAP.at(""), 1.0);
    EXPECT_EQ(SCALE_TO_PREFIX_MAP.at(1.0), "");
}

TEST(UnitMapping, PrefixScalesAndTheirInverse) {
    EXPECT_EQ(PREFIX_TO_SCALE_MAP.at("kibi"), 1024.0);
    // 2^80, written with enough digits to give exactly that double.
    EXPECT_EQ(PREFIX_TO_SCALE_MAP.at("yobi"), 1.2089258196146292e+24);
    EXPECT_EQ(PREFIX_TO_SCALE_MAP.at("quecto"), 1e-30);
    EXPECT_EQ(PREFIX_TO_SCALE_MAP.at("milli"), 0.001);
    // The key is a double and has to match exactly. 1000 and 1024 are separate entries, and a
    // value between them would find nothing.
    EXPECT_EQ(SCALE_TO_PREFIX_MAP.at(1000.0), "kilo");
    EXPECT_EQ(SCALE_TO_PREFIX_MAP.at(1024.0), "kibi");
    EXPECT_EQ(SCALE_TO_PREFIX_MAP.at(1e-6), "micro");

    // A set drops duplicates, so a size equal to the number of rows shows that each scale and each
    // symbol occurs once.
    std::set<double> scales;
    std::set<std::string> symbols;
    for (const auto& row : DSI_PREFIX_MAP) {
        scales.insert(row.scale);
        symbols.insert(row.symbol);
    }
    EXPECT_EQ(scales.size(), DSI_PREFIX_MAP.size());
    EXPECT_EQ(symbols.size(), DSI_PREFIX_MAP.size());
}

TEST(UnitMapping, KibiIsWrittenWithLowerCaseK) {
    // The symbol is ki while LaTeX prints Ki. Since Ki is neither a prefix nor a unit symbol, kiB
    // can be read and KiB cannot.
    EXPECT_EQ(UTF_TO_PREFIX_MAP.at("ki"), "kibi");
    EXPECT_EQ(PREFIX_TO_LATEX_MAP.at("kibi"), "\\mathrm{Ki}");
    EXPECT_FALSE(UTF_TO_PREFIX_MAP.contains("Ki"));
    EXPECT_FALSE(UTF_TO_UNIT_MAP.contains("Ki"));
}

struct SymbolCase {
    std::string keyword;
    std::string symbol;
    std::string latex;
};

void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.keyword; }

class UnitSymbols : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(UnitSymbols, SymbolAndLatexAreExact) {
    const auto& expected = GetParam();
    // at() throws for a missing keyword, which GoogleTest reports as a failure, so a removed unit
    // cannot pass unnoticed.
    EXPECT_EQ(DSI_UNIT_TO_UTF_MAP.at(expected.keyword), expected.symbol);
    EXPECT_EQ(DSI_UNIT_TO_LATEX_MAP.at(expected.keyword), expected.latex);
}

// The characters that are easy to get wrong: micro sign, one-character
// Celsius, Greek omega, primes, subscripts, the unit "one".
INSTANTIATE_TEST_SUITE_P(
    Units, UnitSymbols,
    ::testing::Values(SymbolCase{"degreecelsius", "\u2103", "^\\circ\\mathrm{C}"},
                      SymbolCase{"ohm", "\u03A9", "\\Omega"},
                      SymbolCase{"arcminute", "\u2032", "'"},
                      SymbolCase{"arcsecond", "\u2033", "''"},
                      SymbolCase{"angstrom", "\u00C5", "\\mbox{\u00C5}"},
                      SymbolCase{"degree", "\u00B0", "^\\circ"},
                      SymbolCase{"bohr", "a\u2080", "a_0"},
                      SymbolCase{"electronmass", "m\u2091", "m_e"},
                      SymbolCase{"hartree", "E\u2095", "E_\\mathrm{h}"},
                      SymbolCase{"planckbar", "\u0127", "{\\hbar}"},
                      SymbolCase{"atomicunittime", "a.u. time", "\\mathrm{a.u.\\,time}"},
                      SymbolCase{"naturalunittime", "n.u. time", "\\mathrm{n.u.\\,time}"},
                      SymbolCase{"one", "1", "1"},
                      SymbolCase{"percent", "%", "\\%"},
                      SymbolCase{"mmHg", "mmHg", "\\mathrm{mmHg}"}));

TEST(UnitMapping, MicroUsesTheMicroSign) {
    // The micro sign U+00B5 (bytes C2 B5) looks like the Greek letter mu, U+03BC, but is another
    // character. The letter is not a key, so a text that uses it does not find micro.
    EXPECT_EQ(PREFIX_TO_UTF_MAP.at("micro"), "\xC2\xB5");
    EXPECT_EQ(PREFIX_TO_LATEX_MAP.at("micro"), "\\mbox{\xC2\xB5}");
    EXPECT_FALSE(UTF_TO_PREFIX_MAP.contains("\u03BC"));
}

TEST(UnitMapping, ConversionLists) {
    // An entry holds a unit, its exponent and a factor. One knot is 1852 m in 3600 s, so metre
    // gets 0.5144... and second gets the exponent -1 with factor 1.0.
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("gram"), (ConversionList{{"kilogram", 1, 0.001}}));
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("knot"), (ConversionList{{"metre", 1, 0.5144444444444445}, {"second", -1, 1.0}}));
    // joule is itself a derived unit, so one lookup does not always end at base units.
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("electronvolt"), (ConversionList{{"joule", 1, 1.602176634e-19}}));
    // radian leads back to itself, so code that follows the lists until a unit has none would not
    // come to an end here.
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("radian"), (ConversionList{{"radian", 1, 1.0}}));
    // The factors are pi/180 for the degree, a 60th of that for the arcminute and a 3600th for the
    // arcsecond. EXPECT_EQ compares doubles exactly, so a table value that differs in its last bit
    // fails.
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("arcminute").front().factor, 0.0002908882086657216);
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("arcsecond").front().factor, 4.84813681109536e-06);
    EXPECT_EQ(UNIT_TO_BASE_TREE_MAP.at("degree").front().factor, 0.017453292519943295);
    for (const auto& row : BASE_DSI_UNIT_MAP) EXPECT_FALSE(UNIT_TO_BASE_TREE_MAP.contains(row.keyword)) << row.keyword;
}

TEST(UnitMapping, UnitMapsKeepTableOrder) {
    // Derived units come first, base units last.
    EXPECT_EQ(DSI_UNIT_TO_UTF_MAP.begin()->first, "becquerel");
    EXPECT_EQ(std::prev(DSI_UNIT_TO_UTF_MAP.end())->first, "second");
    // The empty prefix is a key too and would come first if the map were sorted by name.
    EXPECT_EQ(PREFIX_TO_SCALE_MAP.begin()->first, "quecto");
    EXPECT_EQ(std::prev(PREFIX_TO_SCALE_MAP.end())->first, "yobi");
}

}  // namespace
}  // namespace calyra::units
