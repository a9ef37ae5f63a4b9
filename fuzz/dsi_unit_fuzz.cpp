// libFuzzer target: building a unit from any bytes must give a unit (with
// warnings where the text is defective), never a crash, hang or leak; the
// algebra on it either fails with a message or gives a unit with finite
// factors, and comparing or hashing never fails.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "units/common_spelling.h"
#include "units/dsi_unit.h"
#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_render.h"

namespace {

using calyra::units::DsiUnit;

bool has_finite_factors(const DsiUnit& unit) {
    if (!std::isfinite(unit.scale_factor)) return false;
    for (const auto& fraction : unit.tree)
        for (const auto& node : fraction)
            if (!std::isfinite(node.scale_factor)) return false;
    return true;
}

// An algebra result: a failure is fine, an infinite or NaN factor is not,
// and a plain result must read back from the text it writes.
template <typename Operation>
void check_result(Operation operation) {
    try {
        DsiUnit result = operation();
        if (!has_finite_factors(result)) __builtin_trap();
        if (result.valid && result.scale_factor == 1.0 && !DsiUnit(result.str()).valid) __builtin_trap();
    } catch (const calyra::Error&) {
        // Text exponents, overflowing factors and the like are reported.
    }
}

// Exponents are computed in 64 bits with overflow checks and in arbitrary
// precision beyond; both must give the same exact values.
void check_exponent_arithmetic(const calyra::units::Rational& first, const calyra::units::Rational& second) {
    using calyra::units::BigRational;
    BigRational a = first.big(), b = second.big();
    if ((first + second).big() != a + b || (first - second).big() != a - b || (first * second).big() != a * b)
        __builtin_trap();
    if ((first < second) != (a < b) || (first == second) != (a == b)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calyra::diagnostics::Capture capture;  // keeps stderr quiet, still exercises the channel
    std::string_view text(reinterpret_cast<const char*>(data), size);

    DsiUnit unit(text);
    std::string written = unit.str();
    // The D-SI spelling of a unit typed the common way is read in bounded time.
    (void)calyra::units::dsi_spelling(text);
    // A sound unit written out must read back as a sound unit.
    if (unit.valid && !unit.non_dsi_unit && !DsiUnit(written).valid) __builtin_trap();

    const calyra::units::DsiUnitNode* previous = nullptr;
    for (const auto& fraction : unit.tree) {
        for (const auto& node : fraction) {
            if (node.has_numeric_exponent() && previous && previous->has_numeric_exponent())
                check_exponent_arithmetic(previous->exponent_value(), node.exponent_value());
            previous = &node;
            (void)node.hash();
            try {
                (void)node.to_latex();
            } catch (const calyra::Error&) {
                // A defect in a node marked valid is reported, not hidden.
            }
        }
    }

    if (!unit.non_dsi_unit && unit.tree.size() <= 2) {
        check_result([&] { return pow(unit, 2); });
        check_result([&] { return unit * unit; });
        check_result([&] { return to_base_unit_tree(to_base_unit_tree(unit)); });
        try {
            (void)get_scale_factor(unit, DsiUnit("\\metre"));
        } catch (const calyra::Error&) {
        }
    }
    // Equality and the hash answer for every unit.
    (void)(unit == unit);
    (void)hash_value(unit);
    return 0;
}
