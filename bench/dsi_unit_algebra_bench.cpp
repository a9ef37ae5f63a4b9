// Conversion factors and reference-point texts, against parsing the same
// unit strings as a peer measured in the same run.

#include <benchmark/benchmark.h>

#include <string>

#include "units/dsi_unit.h"
#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_render.h"

namespace {

using calyra::units::DsiUnit;

// One benchmark case; the benchmark argument is the index into PAIRS.
struct UnitPair {
    const char* unit;
    const char* other;
};

// Base comparison, prefix shortcut and equal trees, in that order.
constexpr UnitPair PAIRS[] = {
    {"\\kilo\\metre\\per\\hour", "\\metre\\per\\second"},
    {"\\kilo\\metre", "\\metre"},
    {"\\metre\\second", "\\second\\metre"},
};

// The baseline: text to DsiUnit, destruction included. DoNotOptimize keeps the compiler from
// dropping the unused result.
void bm_parse_unit(benchmark::State& state) {
    const char* text = PAIRS[state.range(0)].unit;
    for (auto _ : state) benchmark::DoNotOptimize(DsiUnit(text));
    state.SetLabel(text);
}

// Both units are parsed before the loop, so only the factor computation is timed.
void bm_get_scale_factor(benchmark::State& state) {
    const auto& pair = PAIRS[state.range(0)];
    DsiUnit unit(pair.unit), other(pair.other);
    for (auto _ : state) benchmark::DoNotOptimize(get_scale_factor(unit, other));
    state.SetLabel(std::string(pair.unit) + " / " + pair.other);
}

// Shared by the parse and to_sirp runs, so equal indexes compare the same string.
constexpr const char* SIRP_UNITS[] = {"\\kilo\\metre\\per\\second\\tothe{2}", "\\kilogram\\metre\\tothe{2}\\per\\second\\tothe{3}\\ampere"};

void bm_parse_sirp_unit(benchmark::State& state) {
    const char* text = SIRP_UNITS[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(DsiUnit(text));
    state.SetLabel(text);
}

// Parsing stays outside the loop; bm_parse_sirp_unit measures it separately.
void bm_to_sirp(benchmark::State& state) {
    const char* text = SIRP_UNITS[state.range(0)];
    DsiUnit unit(text);
    for (auto _ : state) benchmark::DoNotOptimize(to_sirp(unit));
    state.SetLabel(text);
}

// Same as bm_to_sirp, but with the second argument of to_sirp set to true.
void bm_to_sirp_pid(benchmark::State& state) {
    const char* text = SIRP_UNITS[state.range(0)];
    DsiUnit unit(text);
    for (auto _ : state) benchmark::DoNotOptimize(to_sirp(unit, true));
    state.SetLabel(text);
}

// DenseRange includes both ends, so 0 to 2 covers the three entries of PAIRS. A longer array needs
// a higher end here, or the new entries are not run.
BENCHMARK(bm_parse_unit)->DenseRange(0, 2);
BENCHMARK(bm_get_scale_factor)->DenseRange(0, 2);
BENCHMARK(bm_parse_sirp_unit)->DenseRange(0, 1);
BENCHMARK(bm_to_sirp)->DenseRange(0, 1);
BENCHMARK(bm_to_sirp_pid)->DenseRange(0, 1);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
