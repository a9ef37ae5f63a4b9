/*
 * Pairs the quantities of two certificates and reports what was changed, added or removed.
 * Administrative values are compared by path, while each quantity pair goes to a QuantityComparer,
 * which converts the second one's numbers into the first one's unit before judging them. Pairing
 * works on indices into the second certificate, and one vector of flags shared by all lookups
 * keeps a quantity from being paired twice. The result points into both inputs, so they must
 * outlive it.
 */
#include "calyra/certificate_diff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "calyra/unit_conversion.h"

namespace calyra {

namespace {

// from_chars accepts no leading plus sign, so one is dropped first. The whole text must be one
// number within the range of a double: "2.5" is read, while an empty text, "2.5x" or "1e999" gives
// nothing.
std::optional<double> number_of(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The tolerance is relative: 1000 and 1000.0000005 are the same, being 5e-7 apart with 1e-6
// allowed. It shrinks near zero, so 0 and 1e-12 differ.
bool same_number(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

void compare_administrative(const CertificateData& first, const CertificateData& second, CertificateDiff& diff) {
    std::unordered_map<std::string_view, std::string_view> later;
    // emplace keeps the first value when a path occurs twice. The views point into the
    // certificate's own strings.
    for (const auto& [path, value] : second.administrative) later.emplace(path, value);
    std::unordered_map<std::string_view, bool> seen;
    for (const auto& [path, value] : first.administrative) {
        seen.emplace(path, true);
        auto found = later.find(path);
        if (found == later.end())
            diff.administrative.push_back({path, value, std::nullopt});
        else if (found->second != value)
            diff.administrative.push_back({path, value, std::string(found->second)});
    }
    for (const auto& [path, value] : second.administrative)
        if (!seen.contains(path)) diff.administrative.push_back({path, std::nullopt, value});
}

// Unmatched quantities of the second certificate under one key, in
// document order; matched ones are skipped when met at the front.
class Candidates {
public:
    // An empty key is not stored, so two quantities are not paired merely because both lack a
    // refType or a name.
    void add(const std::string& key, std::size_t index) {
        if (!key.empty()) queues_[key].push_back(index);
    }
    // The index taken may still stand in the queues of the other Candidates; its flag in `matched`
    // makes them drop it later. An index leaves a queue at most once, so all calls together stay
    // linear.
    std::optional<std::size_t> take(const std::string& key, std::vector<bool>& matched) {
        if (key.empty()) return std::nullopt;
        auto found = queues_.find(key);
        if (found == queues_.end()) return std::nullopt;
        auto& queue = found->second;
        while (!queue.empty() && matched[queue.front()]) queue.pop_front();
        if (queue.empty()) return std::nullopt;
        std::size_t index = queue.front();
        queue.pop_front();
        matched[index] = true;
        return index;
    }

private:
    std::unordered_map<std::string, std::deque<std::size_t>> queues_;
};

class QuantityComparer {
public:
    explicit QuantityComparer(const std::string& lang) : lang_(lang) {}

    QuantityComparison compare(const ResultQuantity& a, const ResultQuantity& b, std::string matched_by) {
        QuantityComparison result{&a, &b, std::move(matched_by), {}, {}};
        if (a.name(lang_) != b.name(lang_))
            result.changes.push_back({"name", std::nullopt, a.name(lang_), b.name(lang_)});
        if (a.text != b.text) result.changes.push_back({"text", std::nullopt, a.text, b.text});
        compare_numbers(a, b, result);
        return result;
    }

private:
    // Lists are walked item by item, never copied: a quantity may hold
    // most of a large certificate.
    void compare_numbers(const ResultQuantity& a, const ResultQuantity& b, QuantityComparison& result) {
        compare_plain("coverage factor", a.coverage_factors, b.coverage_factors, result);
        compare_plain("coverage probability", a.coverage_probabilities, b.coverage_probabilities, result);
        if (a.units != b.units) unit_change(a, b, result);

        ListCursor values_a(a.values), values_b(b.values), units_a(a.units), units_b(b.units);
        ListCursor uncs_a(a.uncertainties), uncs_b(b.uncertainties);
        const std::size_t count = std::max(values_a.size(), values_b.size());
        for (std::size_t i = 0; i < count; ++i) {
            // All six cursors advance here, before any `continue`, so that the lists stay in step.
            std::string_view va = values_a.next(), vb = values_b.next();
            const std::string unit_a(units_a.next()), unit_b(units_b.next());
            std::string_view ua = uncs_a.next(), ub = uncs_b.next();
            // The sizes tell that a value is missing, not an empty item, because a list of one
            // item repeats it: "5" against "5 5" is a change at index 1.
            if (i >= values_a.size() || i >= values_b.size()) {
                result.changes.push_back({"value", i, std::string(va), std::string(vb)});
                continue;
            }
            const auto& conversion = conversions_.between(unit_b, unit_a);
            if (unit_a != unit_b && conversion) result.units_converted = true;
            auto xa = number_of(va), xb = number_of(vb);
            // Without two numbers and a conversion only the texts can be compared, and equal texts
            // in different units still count as a changed value.
            if (!xa || !xb || !conversion) {
                if (va != vb || unit_a != unit_b)
                    result.changes.push_back({"value", i, std::string(va), std::string(vb)});
                continue;
            }
            const double xb_converted = conversion->value(*xb);
            if (!same_number(*xa, xb_converted))
                result.changes.push_back({"value", i, std::string(va), std::string(vb)});

            auto uncertainty_a = number_of(ua), uncertainty_b = number_of(ub);
            if (uncertainty_a && uncertainty_b) {
                // An uncertainty is a width, not a point on the scale, so a shift between units
                // must not be applied to it: 0.5 K is 0.5 °C wide, although a temperature of 0.5 K
                // is -272.65 °C.
                const double ub_converted = std::fabs(conversion->difference(*uncertainty_b));
                if (!same_number(*uncertainty_a, ub_converted))
                    result.changes.push_back({"uncertainty", i, std::string(ua), std::string(ub)});
                result.errors.push_back({i, normalised_error(*xa, *uncertainty_a, xb_converted, ub_converted)});
            } else if (ua != ub) {
                result.changes.push_back({"uncertainty", i, std::string(ua), std::string(ub)});
            }
        }
    }

    // Two numbers are compared by exact value, so "2" equals "2.0"; anything else is compared as
    // text. A factor stated once equals the same one repeated: "2" against "2 2" is no change, "2"
    // against "2 3" is one at index 1.
    static void compare_plain(const char* part, const std::string& a, const std::string& b,
                              QuantityComparison& result) {
        ListCursor items_a(a), items_b(b);
        const std::size_t count = std::max(items_a.size(), items_b.size());
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view va = items_a.next(), vb = items_b.next();
            auto xa = number_of(va), xb = number_of(vb);
            if (xa && xb ? *xa != *xb : va != vb)
                result.changes.push_back({part, count > 1 ? std::optional(i) : std::nullopt, std::string(va),
                                          std::string(vb)});
        }
    }

    // A unit that cannot be converted into the other is a change of
    // meaning; one that can is noted only through units_converted.
    void unit_change(const ResultQuantity& a, const ResultQuantity& b, QuantityComparison& result) {
        // The unit texts can differ without a change of unit, as when one certificate states once
        // what the other repeats for each value.
        ListCursor units_a(a.units), units_b(b.units);
        const std::size_t count = std::max(units_a.size(), units_b.size());
        for (std::size_t i = 0; i < count; ++i) {
            const std::string unit_a(units_a.next()), unit_b(units_b.next());
            if (unit_a == unit_b || conversions_.between(unit_b, unit_a)) continue;
            result.changes.push_back({"unit", count > 1 ? std::optional(i) : std::nullopt, unit_a, unit_b});
        }
    }

    // Held by reference, so the string must outlive the comparer.
    const std::string& lang_;
    UnitConversions conversions_;
};

}  // namespace

// For 10.0 ± 0.3 and 10.5 ± 0.4 this is 0.5 / 0.5 = 1. Equal values return before the division,
// which would be 0 / 0 if both uncertainties were zero. Different values with zero uncertainties
// give infinity in IEEE arithmetic, which exceeds() reports.
double normalised_error(double x1, double u1, double x2, double u2) {
    const double difference = std::fabs(x1 - x2);
    if (difference == 0) return 0;
    return difference / std::sqrt(u1 * u1 + u2 * u2);
}

// The normalised errors play no part: values that differ by less than their uncertainties still
// disagree.
bool CertificateDiff::agree() const {
    if (!administrative.empty() || !removed.empty() || !added.empty()) return false;
    return std::all_of(quantities.begin(), quantities.end(),
                       [](const QuantityComparison& pair) { return pair.changes.empty(); });
}

CertificateDiff compare_certificates(const CertificateData& first, const CertificateData& second,
                                     const std::string& lang) {
    CertificateDiff diff;
    compare_administrative(first, second, diff);

    const auto& later = second.quantities;
    Candidates by_both, by_ref_type, by_name;
    for (std::size_t i = 0; i < later.size(); ++i) {
        const std::string name = later[i].name(lang);
        // The line break keeps the parts of the key apart, so that "ab" with "c" is not taken for
        // "a" with "bc".
        if (!later[i].ref_type.empty() && !name.empty()) by_both.add(later[i].ref_type + '\n' + name, i);
        by_ref_type.add(later[i].ref_type, i);
        by_name.add(name, i);
    }
    std::vector<bool> matched(later.size(), false);
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> pairs;  // first's index, second's
    std::vector<std::string> ways(first.quantities.size());
    for (std::size_t i = 0; i < first.quantities.size(); ++i) {
        const auto& quantity = first.quantities[i];
        const std::string name = quantity.name(lang);
        std::optional<std::size_t> match;
        if (!quantity.ref_type.empty() && !name.empty()) match = by_both.take(quantity.ref_type + '\n' + name, matched);
        if (!match) match = by_ref_type.take(quantity.ref_type, matched);
        // A match by refType and name together is also reported as "refType".
        if (match) ways[i] = "refType";
        if (!match && (match = by_name.take(name, matched))) ways[i] = "name";
        pairs.emplace_back(i, match);
    }
    // What is left is matched by position: the n-th unmatched of each.
    std::size_t next = 0;
    for (auto& [index, match] : pairs) {
        if (match) continue;
        while (next < later.size() && matched[next]) ++next;
        if (next == later.size()) break;
        // Two refTypes that meet here are different, since equal ones would have been paired
        // above, so the quantities are not taken for the same one. `next` stays where it is,
        // leaving the candidate to a later quantity without a refType.
        if (!later[next].ref_type.empty() && !first.quantities[index].ref_type.empty()) continue;
        matched[next] = true;
        match = next;
        ways[index] = "position";
    }

    // One comparer serves all pairs, so that its unit conversions are shared between them.
    QuantityComparer comparer(lang);
    for (const auto& [index, match] : pairs) {
        if (!match) {
            diff.removed.push_back(&first.quantities[index]);
            continue;
        }
        diff.quantities.push_back(comparer.compare(first.quantities[index], later[*match], ways[index]));
    }
    for (std::size_t i = 0; i < later.size(); ++i)
        if (!matched[i]) diff.added.push_back(&later[i]);
    return diff;
}

}  // namespace calyra
