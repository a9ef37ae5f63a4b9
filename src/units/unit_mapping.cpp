/*
 * Holds the prefix and unit vocabulary as literal rows and derives from them the maps that
 * translate between keywords, symbols, LaTeX, scales and definitions. The rows are the single
 * source: build_maps reads nothing else, apart from one symbol it settles by hand. The first call
 * of unit_maps builds the source tables and then the maps, while unit_source_tables alone builds
 * just the rows. Both results are function-local statics that callers share by constant reference.
 */
#include "units/unit_mapping.h"

#include <cmath>
#include <numbers>

namespace calyra::units {

namespace {

// Each symbol is listed in one spelling, and the maps know only that one: micro is U+00B5 and not
// the Greek letter U+03BC, ohm is the Greek letter U+03A9 and not the ohm sign U+2126. Text in
// another spelling has to be normalised before it is looked up.
UnitSourceTables build_source_tables() {
    UnitSourceTables tables;
    tables.conventional_prefixes = {
        {"quecto", "q", "\\mathrm{q}", 1e-30},
        {"ronto", "r", "\\mathrm{r}", 1e-27},
        {"yocto", "y", "\\mathrm{y}", 1e-24},
        {"zepto", "z", "\\mathrm{z}", 1e-21},
        {"atto", "a", "\\mathrm{a}", 1e-18},
        {"femto", "f", "\\mathrm{f}", 1e-15},
        {"pico", "p", "\\mathrm{p}", 1e-12},
        {"nano", "n", "\\mathrm{n}", 1e-9},
        {"micro", "\u00B5", "\\mbox{\u00B5}", 1e-6},
        {"milli", "m", "\\mathrm{m}", 0.001},
        {"centi", "c", "\\mathrm{c}", 0.01},
        {"deci", "d", "\\mathrm{d}", 0.1},
        {"", "", "", 1.0},
        {"deca", "da", "\\mathrm{da}", 10.0},
        {"hecto", "h", "\\mathrm{h}", 100.0},
        {"kilo", "k", "\\mathrm{k}", 1000.0},
        {"mega", "M", "\\mathrm{M}", 1e6},
        {"giga", "G", "\\mathrm{G}", 1e9},
        {"tera", "T", "\\mathrm{T}", 1e12},
        {"peta", "P", "\\mathrm{P}", 1e15},
        {"exa", "E", "\\mathrm{E}", 1e18},
        {"zetta", "Z", "\\mathrm{Z}", 1e21},
        {"yotta", "Y", "\\mathrm{Y}", 1e24},
        {"ronna", "R", "\\mathrm{R}", 1e27},
        {"quetta", "Q", "\\mathrm{Q}", 1e30},
    };

    // Powers of 1024 up to 1024^8 = 2^80, all exact in a double.
    tables.digital_prefixes = {
        {"kibi", "ki", "\\mathrm{Ki}", std::ldexp(1.0, 10)},
        {"mebi", "Mi", "\\mathrm{Mi}", std::ldexp(1.0, 20)},
        {"gibi", "Gi", "\\mathrm{Gi}", std::ldexp(1.0, 30)},
        {"tebi", "Ti", "\\mathrm{Ti}", std::ldexp(1.0, 40)},
        {"pebi", "Pi", "\\mathrm{Pi}", std::ldexp(1.0, 50)},
        {"exbi", "Ei", "\\mathrm{Ei}", std::ldexp(1.0, 60)},
        {"zebi", "Zi", "\\mathrm{Zi}", std::ldexp(1.0, 70)},
        {"yobi", "Yi", "\\mathrm{Yi}", std::ldexp(1.0, 80)},
    };

    // Copied once both lists are filled, so a prefix added to either list above reaches the merged
    // one without further work. A row added to a list after this point would be absent here.
    tables.prefixes = tables.conventional_prefixes;
    tables.prefixes.insert(tables.prefixes.end(), tables.digital_prefixes.begin(), tables.digital_prefixes.end());

    // The empty conversion list is what marks a base unit for build_maps. The kilogram stands here
    // under its own keyword, without a prefix, and the gram is defined from it as 0.001 kilogram
    // among the derived units.
    tables.base_units = {
        {"ampere", "A", "\\mathrm{A}", {}},
        {"candela", "cd", "\\mathrm{cd}", {}},
        {"kelvin", "K", "\\mathrm{K}", {}},
        {"kilogram", "kg", "\\mathrm{kg}", {}},
        {"metre", "m", "\\mathrm{m}", {}},
        {"mole", "mol", "\\mathrm{mol}", {}},
        {"one", "1", "1", {}},
        {"second", "s", "\\mathrm{s}", {}},
    };

    // A definition may name units that are not base units, so reaching the base can take several
    // steps. Units with no further reduction, such as radian, steradian and degreecelsius, list
    // themselves with exponent 1 and factor 1.0; code that expands definitions repeatedly has to
    // stop at such an entry, or it would never end.
    tables.derived_units = {
        {"becquerel", "Bq", "\\mathrm{Bq}", {{"second", -1, 1.0}}},
        {"coulomb", "C", "\\mathrm{C}", {{"second", 1, 1.0}, {"ampere", 1, 1.0}}},
        {"degreecelsius", "\u2103", "^\\circ\\mathrm{C}", {{"degreecelsius", 1, 1.0}}},
        {"farad", "F", "\\mathrm{F}",
         {{"kilogram", -1, 1.0}, {"metre", -2, 1.0}, {"second", 4, 1.0}, {"ampere", 2, 1.0}}},
        {"gram", "g", "\\mathrm{g}", {{"kilogram", 1, 0.001}}},
        {"gray", "Gy", "\\mathrm{Gy}", {{"metre", 2, 1.0}, {"second", -2, 1.0}}},
        {"henry", "H", "\\mathrm{H}",
         {{"kilogram", 1, 1.0}, {"metre", 2, 1.0}, {"second", -2, 1.0}, {"ampere", -2, 1.0}}},
        {"hertz", "Hz", "\\mathrm{Hz}", {{"second", -1, 1.0}}},
        {"joule", "J", "\\mathrm{J}", {{"kilogram", 1, 1.0}, {"metre", 2, 1.0}, {"second", -2, 1.0}}},
        {"katal", "kat", "\\mathrm{kat}", {{"mole", 1, 1.0}, {"second", -1, 1.0}}},
        {"lumen", "lm", "\\mathrm{lm}", {{"candela", 1, 1.0}, {"steradian", 1, 1.0}}},
        {"lux", "lx", "\\mathrm{lx}", {{"candela", 1, 1.0}, {"steradian", 1, 1.0}, {"metre", -2, 1.0}}},
        {"newton", "N", "\\mathrm{N}", {{"kilogram", 1, 1.0}, {"metre", 1, 1.0}, {"second", -2, 1.0}}},
        {"ohm", "\u03A9", "\\Omega",
         {{"kilogram", 1, 1.0}, {"metre", 2, 1.0}, {"second", -3, 1.0}, {"ampere", -2, 1.0}}},
        {"percent", "%", "\\%", {{"one", 1, 0.01}}},
        {"ppm", "ppm", "\\mathrm{ppm}", {{"one", 1, 1e-6}}},
        {"pascal", "Pa", "\\mathrm{Pa}", {{"kilogram", 1, 1.0}, {"metre", -1, 1.0}, {"second", -2, 1.0}}},
        {"radian", "rad", "\\mathrm{rad}", {{"radian", 1, 1.0}}},
        {"siemens", "S", "\\mathrm{S}",
         {{"kilogram", -1, 1.0}, {"metre", -2, 1.0}, {"second", 3, 1.0}, {"ampere", 2, 1.0}}},
        {"sievert", "Sv", "\\mathrm{Sv}", {{"metre", 2, 1.0}, {"second", -2, 1.0}}},
        {"steradian", "sr", "\\mathrm{sr}", {{"steradian", 1, 1.0}}},
        {"tesla", "T", "\\mathrm{T}", {{"kilogram", 1, 1.0}, {"second", -2, 1.0}, {"ampere", -1, 1.0}}},
        {"volt", "V", "\\mathrm{V}",
         {{"kilogram", 1, 1.0}, {"metre", 2, 1.0}, {"second", -3, 1.0}, {"ampere", -1, 1.0}}},
        {"watt", "W", "\\mathrm{W}", {{"kilogram", 1, 1.0}, {"metre", 2, 1.0}, {"second", -3, 1.0}}},
        {"weber", "Wb", "\\mathrm{Wb}",
         {{"kilogram", 1, 1.0}, {"metre", 2, 1.0}, {"second", -2, 1.0}, {"ampere", -1, 1.0}}},
    };

    constexpr double pi = std::numbers::pi;
    // The factor stands outside the power: a litre is 0.001 × metre³, not (0.001 metre)³. A
    // definition with several entries carries its number on the first and 1.0 on the rest, as in
    // knot, where 0.5144444444444445 is 1852 / 3600. An arcminute is a degree divided by 60, hence
    // pi / 10800, and an arcsecond is a sixtieth of that, pi / 648000.
    tables.non_si_units = {
        {"angstrom", "\u00C5", "\\mbox{\u00C5}", {{"metre", 1, 1e-10}}},
        {"astronomicalunit", "au", "\\mathrm{au}", {{"metre", 1, 149597870700.0}}},
        {"atomicmassunit", "u", "\\mathrm{u}", {{"kilogram", 1, 1.6605390666e-27}}},
        {"arcminute", "\u2032", "'", {{"radian", 1, pi / 10800}}},
        {"arcsecond", "\u2033", "''", {{"radian", 1, pi / 648000}}},
        {"barn", "b", "\\mathrm{b}", {{"metre", 2, 1e-28}}},
        {"bel", "B", "\\mathrm{B}", {{"decibel", 1, 0.1}}},
        {"bit", "bit", "\\mathrm{bit}", {{"bit", 1, 1.0}}},
        {"byte", "B", "\\mathrm{Byte}", {{"bit", 1, 8.0}}},
        {"dalton", "Da", "\\mathrm{Da}", {{"kilogram", 1, 1.6605390666e-27}}},
        {"day", "d", "\\mathrm{d}", {{"second", 1, 86400.0}}},
        {"decibel", "dB", "\\mathrm{dB}", {{"decibel", 1, 1.0}}},
        {"degree", "\u00B0", "^\\circ", {{"radian", 1, pi / 180}}},
        {"electronvolt", "eV", "\\mathrm{eV}", {{"joule", 1, 1.602176634e-19}}},
        {"hectare", "ha", "\\mathrm{ha}", {{"metre", 2, 10000.0}}},
        {"hour", "h", "\\mathrm{h}", {{"second", 1, 3600.0}}},
        {"knot", "kn", "\\mathrm{kn}", {{"metre", 1, 0.5144444444444445}, {"second", -1, 1.0}}},
        {"litre", "l", "\\mathrm{l}", {{"metre", 3, 0.001}}},
        {"minute", "min", "\\mathrm{min}", {{"second", 1, 60.0}}},
        {"nauticalmile", "NM", "\\mathrm{NM}", {{"metre", 1, 1852.0}}},
        {"neper", "Np", "\\mathrm{Np}", {{"neper", 1, 1.0}}},
        {"tonne", "t", "\\mathrm{t}", {{"kilogram", 1, 1000.0}}},
    };

    // The two time units have symbols made of words; their LaTeX forms spell
    // the same words upright, with a thin space where the symbol has a blank.
    tables.discouraged_units = {
        {"atomicunittime", "a.u. time", "\\mathrm{a.u.\\,time}", {{"second", 1, 2.4188843265864e-17}}},
        {"bar", "bar", "\\mathrm{bar}", {{"pascal", 1, 100000.0}}},
        {"bohr", "a\u2080", "a_0", {{"metre", 1, 5.29177210903e-11}}},
        {"clight", "c", "\\mathrm{c}", {{"metre", 1, 299792458.0}, {"second", -1, 1.0}}},
        {"electronmass", "m\u2091", "m_e", {{"kilogram", 1, 9.1093837139e-31}}},
        {"elementarycharge", "e", "e", {{"coulomb", 1, 1.602176634e-19}}},
        {"hartree", "E\u2095", "E_\\mathrm{h}", {{"joule", 1, 4.359744722206e-18}}},
        {"mmHg", "mmHg", "\\mathrm{mmHg}", {{"pascal", 1, 133.322387415}}},
        {"naturalunittime", "n.u. time", "\\mathrm{n.u.\\,time}", {{"second", 1, 1.28808866644e-21}}},
        {"planckbar", "\u0127", "{\\hbar}", {{"joule", 1, 1.054571817e-34}, {"second", 1, 1.0}}},
    };
    return tables;
}

UnitMaps build_maps(const UnitSourceTables& tables) {
    UnitMaps maps;
    for (const auto& row : tables.prefixes) {
        maps.prefix_to_latex.assign(row.keyword, row.latex);
        maps.prefix_to_utf.assign(row.keyword, row.symbol);
        // Prefix and unit symbols go into separate maps because they overlap: "m" is milli and
        // metre, "T" tera and tesla, "d" deci and day. A symbol alone therefore does not tell
        // which of the two is meant.
        maps.utf_to_prefix.assign(row.symbol, row.keyword);
        maps.prefix_to_scale.assign(row.keyword, row.scale);
        // The key is the literal double of the row, so a computed scale may miss it: 0.1 × 0.1
        // gives 0.010000000000000002, not the 0.01 stored for centi.
        maps.scale_to_prefix.assign(row.scale, row.keyword);
    }
    // log10 may come out slightly off a whole number, so it is rounded, not truncated: 0.001 gives
    // -3 either way. The empty prefix has scale 1.0 and gets exponents 0 and 0.
    for (const auto& row : tables.conventional_prefixes)
        maps.prefix_to_exponents.assign(row.keyword, {static_cast<int>(std::lround(std::log10(row.scale))), 0});
    // Kept apart from the decimal loop, where 1024 would round to 10^3. The scales are exact
    // powers of two, so ilogb reads the exponent without rounding: kibi gives 10, yobi 80.
    for (const auto& row : tables.digital_prefixes)
        maps.prefix_to_exponents.assign(row.keyword, {0, std::ilogb(row.scale)});

    for (const auto* unit_table : {&tables.derived_units, &tables.non_si_units, &tables.discouraged_units,
                                   &tables.base_units}) {
        for (const auto& row : *unit_table) {
            maps.dsi_unit_to_utf.assign(row.keyword, row.symbol);
            maps.dsi_unit_to_latex.assign(row.keyword, row.latex);
            // Base units get no entry, so a keyword missing from this map is either a base unit or
            // unknown; dsi_unit_to_utf, which holds both kinds, tells these apart.
            if (!row.conversion.empty()) maps.unit_to_base_tree.assign(row.keyword, row.conversion);
        }
    }

    // Bel and byte share "B"; the later entry wins, so "B" reads as byte.
    for (const auto& [keyword, symbol] : maps.dsi_unit_to_utf) maps.utf_to_unit.assign(symbol, keyword);
    // Has to follow the loop, which also assigns "B" for bel. Bel keeps "B" as its own symbol in
    // dsi_unit_to_utf, so a bel written by symbol reads back as byte.
    maps.utf_to_unit.assign("B", "byte");
    return maps;
}

}  // namespace

// The language initialises a local static once, even when several threads arrive together: the
// others wait until it is built. If building throws, the next call tries again.
const UnitSourceTables& unit_source_tables() {
    static const UnitSourceTables tables = build_source_tables();
    return tables;
}

// Calling unit_source_tables inside the initialiser fixes the order, rows before maps.
// build_source_tables must not call back into unit_maps, since re-entering a static's
// initialisation is undefined behaviour.
const UnitMaps& unit_maps() {
    static const UnitMaps maps = build_maps(unit_source_tables());
    return maps;
}

}  // namespace calyra::units
