// Parses per second: DsiUnit construction over real D-SI and reference-point
// strings, against UDUNITS-2's ut_parse on the equivalent symbol strings.

#include <benchmark/benchmark.h>
#include <udunits2.h>

#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "units/dsi_unit.h"

namespace {

const std::vector<std::string> VALID_UNITS = {
    "\\kilo\\metre\\per\\second\\tothe{2}",
    "\\degreecelsius",
    "\\kilogram\\metre\\tothe{2}\\second\\tothe{-3}",
    "\\milli\\volt\\per\\ampere\\tothe{0.5}",
    "kg.mm2.ns-2",
    "km.s-2",
};

// The same units as UDUNITS-2 writes them.
const std::vector<std::string> UDUNITS_EQUIVALENTS = {
    "km.s-2", "\u00B0C", "kg.m2.s-3", "mV.A-0.5", "kg.mm2.ns-2", "km.s-2",
};

const std::vector<std::string> DEFECTIVE_UNITS = {
    "\\metr",
    "\\metre\\tothe{a}",
    "\\kilo",
    "\\metre\\per\\second\\per\\kelvin",
    "\\metre\\tothe{2}second",
    "KiB",
    "m2_0",
};

void construct_all(benchmark::State& state, const std::vector<std::string>& units) {
    calyra::diagnostics::silence_all();
    for (auto _ : state) {
        for (const auto& text : units) {
            calyra::units::DsiUnit unit(text);
            benchmark::DoNotOptimize(unit.tree.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units.size()));
}

void BM_DsiUnitValid(benchmark::State& state) { construct_all(state, VALID_UNITS); }
void BM_DsiUnitDefective(benchmark::State& state) { construct_all(state, DEFECTIVE_UNITS); }

void BM_UdunitsParseValid(benchmark::State& state) {
    ut_set_error_message_handler(ut_ignore);
    ut_system* system = ut_read_xml(nullptr);
    if (!system) {
        state.SkipWithError("UDUNITS-2 unit database not found");
        return;
    }
    for (const auto& text : UDUNITS_EQUIVALENTS) {
        ut_unit* unit = ut_parse(system, text.c_str(), UT_UTF8);
        if (!unit) {
            state.SkipWithError(("UDUNITS-2 cannot parse " + text).c_str());
            ut_free_system(system);
            return;
        }
        ut_free(unit);
    }
    for (auto _ : state) {
        for (const auto& text : UDUNITS_EQUIVALENTS) {
            ut_unit* unit = ut_parse(system, text.c_str(), UT_UTF8);
            benchmark::DoNotOptimize(unit);
            ut_free(unit);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(UDUNITS_EQUIVALENTS.size()));
    ut_free_system(system);
}

BENCHMARK(BM_DsiUnitValid);
BENCHMARK(BM_UdunitsParseValid);
BENCHMARK(BM_DsiUnitDefective);

}  // namespace

BENCHMARK_MAIN();
