#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calyra/certificate_data.h"

namespace calyra {

// One value of the administrative data that differs: `before` or `after`
// is absent where the value was added or removed.
struct AdministrativeChange {
    std::string path;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// One part of a matched quantity that differs; `index` is the 0-based
// position in a list value, absent for the quantity as a whole.
struct PartChange {
    std::string part;  // "name", "value", "unit", "uncertainty", "coverage factor", "coverage probability", "text"
    std::optional<std::size_t> index;
    std::string before;
    std::string after;
};

// The normalised error of one pair of measured values that both carry an
// expanded uncertainty: En = |x1 - x2| / sqrt(U1² + U2²), the second value
// converted into the first one's unit.
struct NormalisedError {
    std::size_t index;
    double en;
    // |En| > 1, beyond the rounding of decimal inputs in doubles, so that
    // an En of exactly 1 written in decimals is not flagged.
    bool exceeds() const { return en > 1 + 1e-9; }
};

// Computes En; NaN when both uncertainties are zero and the values differ,
// 0 when they are equal.
double normalised_error(double x1, double u1, double x2, double u2);

// Two quantities taken for the same one, and how they differ.
struct QuantityComparison {
    const ResultQuantity* first;
    const ResultQuantity* second;
    std::string matched_by;  // "refType", "name" or "position"
    std::vector<PartChange> changes;
    std::vector<NormalisedError> errors;
    bool units_converted = false;  // values compared after converting the second one's unit
};

struct CertificateDiff {
    std::vector<AdministrativeChange> administrative;
    std::vector<QuantityComparison> quantities;  // every matched pair, in the first certificate's order
    std::vector<const ResultQuantity*> removed;  // of the first certificate, unmatched
    std::vector<const ResultQuantity*> added;    // of the second certificate, unmatched

    // No difference of meaning: nothing changed, added or removed (a unit
    // changed with values that convert equal is no difference).
    bool agree() const;
};

// Compares two certificates by meaning. Quantities are matched by refType
// and name together, then by refType, then by name, then by position in
// document order; each is matched at most once. Names are taken in
// `lang`. Linear in the sizes of both (each distinct pair of units is
// worked out once).
CertificateDiff compare_certificates(const CertificateData& first, const CertificateData& second,
                                     const std::string& lang = {});

}  // namespace calyra
