// Parses per second: DsiUnit construction over real D-SI and reference-point
// strings, against UDUNITS-2's ut_parse on the equivalent symbol strings.
// A counting allocator reports the heap allocations of one DsiUnit parse.
// The BM_Speedup* runs alternate both parsers batch by batch and report
// "x_udunits", how many times faster DsiUnit is: on a shared machine the two
// then meet the same load, which separate runs do not.

#include <benchmark/benchmark.h>
#include <udunits2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "units/dsi_unit.h"

namespace {

std::atomic<std::int64_t> allocation_count{0};

}  // namespace

// Every allocation of the process goes through here and is counted. None
// of the three is inlined: GCC would otherwise see malloc() at a call site
// paired with operator delete, or free() paired with operator new, and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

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

// The same defects as UDUNITS-2 would meet them; it refuses every one.
const std::vector<std::string> UDUNITS_DEFECTIVE = {
    "metr", "m^a", "k", "m/s/K/", "m2second", "KiB", "m2_0",
};

void construct_all(benchmark::State& state, const std::vector<std::string>& units) {
    calyra::diagnostics::silence_all();
    std::int64_t allocations_before = allocation_count.load();
    for (auto _ : state) {
        for (const auto& text : units) {
            calyra::units::DsiUnit unit(text);
            benchmark::DoNotOptimize(unit.tree.data());
        }
    }
    std::int64_t parses = state.iterations() * static_cast<std::int64_t>(units.size());
    state.SetItemsProcessed(parses);
    state.counters["allocs/parse"] =
        static_cast<double>(allocation_count.load() - allocations_before) / static_cast<double>(parses);
}

void BM_DsiUnitValid(benchmark::State& state) { construct_all(state, VALID_UNITS); }
void BM_DsiUnitDefective(benchmark::State& state) { construct_all(state, DEFECTIVE_UNITS); }

// The UDUNITS-2 unit system, or nothing (the run skipped) when its database
// is missing or, with `must_parse`, it refuses one of `units`.
ut_system* open_udunits(benchmark::State& state, const std::vector<std::string>& units, bool must_parse) {
    ut_set_error_message_handler(ut_ignore);
    ut_system* system = ut_read_xml(nullptr);
    if (!system) {
        state.SkipWithError("UDUNITS-2 unit database not found");
        return nullptr;
    }
    for (const auto& text : units) {
        ut_unit* unit = ut_parse(system, text.c_str(), UT_UTF8);
        if (!unit && must_parse) {
            state.SkipWithError(("UDUNITS-2 cannot parse " + text).c_str());
            ut_free_system(system);
            return nullptr;
        }
        ut_free(unit);
    }
    return system;
}

void udunits_parse_batch(ut_system* system, const std::vector<std::string>& units) {
    for (const auto& text : units) {
        ut_unit* unit = ut_parse(system, text.c_str(), UT_UTF8);
        benchmark::DoNotOptimize(unit);
        ut_free(unit);
    }
}

void udunits_parse_all(benchmark::State& state, const std::vector<std::string>& units, bool must_parse) {
    ut_system* system = open_udunits(state, units, must_parse);
    if (!system) return;
    for (auto _ : state) udunits_parse_batch(system, units);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units.size()));
    ut_free_system(system);
}

void BM_UdunitsParseValid(benchmark::State& state) { udunits_parse_all(state, UDUNITS_EQUIVALENTS, true); }
void BM_UdunitsParseDefective(benchmark::State& state) { udunits_parse_all(state, UDUNITS_DEFECTIVE, false); }

// Both parsers in alternating batches of the same units; the lists are of
// equal length, so the ratio of the times is the ratio of parses per second.
void speedup(benchmark::State& state, const std::vector<std::string>& units, const std::vector<std::string>& peer_units,
             bool must_parse) {
    calyra::diagnostics::silence_all();
    ut_system* system = open_udunits(state, peer_units, must_parse);
    if (!system) return;
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (const auto& text : units) {
            calyra::units::DsiUnit unit(text);
            benchmark::DoNotOptimize(unit.tree.data());
        }
        auto middle = Clock::now();
        udunits_parse_batch(system, peer_units);
        theirs += Clock::now() - middle;
        ours += middle - start;
    }
    state.counters["x_udunits"] =
        std::chrono::duration<double>(theirs).count() / std::chrono::duration<double>(ours).count();
    ut_free_system(system);
}

void BM_SpeedupValid(benchmark::State& state) { speedup(state, VALID_UNITS, UDUNITS_EQUIVALENTS, true); }
void BM_SpeedupDefective(benchmark::State& state) { speedup(state, DEFECTIVE_UNITS, UDUNITS_DEFECTIVE, false); }

BENCHMARK(BM_DsiUnitValid);
BENCHMARK(BM_UdunitsParseValid);
BENCHMARK(BM_DsiUnitDefective);
BENCHMARK(BM_UdunitsParseDefective);
BENCHMARK(BM_SpeedupValid);
BENCHMARK(BM_SpeedupDefective);

}  // namespace

BENCHMARK_MAIN();
