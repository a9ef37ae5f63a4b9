/*
 * Checks that two calibration certificates are compared by meaning: the normalised errors,
 * agreement across units and spellings, and the pairing of their quantities. The tests write their
 * input as small XML documents built from rows of Q, which read_certificate_data turns into data
 * before diff_of compares two of them. A failure can therefore come from the reading step as well
 * as from the comparing one.
 */
#include "calyra/certificate_diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calyra/certificate_data.h"

namespace calyra {
namespace {

// A quantity of a small certificate: refType, name, value, unit and
// expanded uncertainty (none when empty), as written.
struct Q {
    std::string ref_type;
    std::string name;
    std::string value;
    std::string unit;
    std::string uncertainty = "";
};

// An empty refType or name is left out altogether, which lets a test force matching to fall back
// to the next criterion. Texts go in unescaped, so a & or < in a field would make the document
// malformed.
std::string quantity_xml(const Q& q) {
    std::string xml = "<dcc:quantity" + (q.ref_type.empty() ? "" : " refType=\"" + q.ref_type + "\"") + ">";
    if (!q.name.empty()) xml += "<dcc:name><dcc:content lang=\"en\">" + q.name + "</dcc:content></dcc:name>";
    xml += "<si:real><si:value>" + q.value + "</si:value><si:unit>" + q.unit + "</si:unit>";
    // The coverage factor is fixed at 2 and the uncertainty is already the expanded one, so the
    // tests put it into the En formula as it stands.
    if (!q.uncertainty.empty())
        xml += "<si:expandedUnc><si:uncertainty>" + q.uncertainty +
               "</si:uncertainty><si:coverageFactor>2</si:coverageFactor><si:coverageProbability>0.95"
               "</si:coverageProbability></si:expandedUnc>";
    return xml + "</si:real></dcc:quantity>";
}

// Quantities land in one list in the order of the vector, which gives them their position. Apart
// from them only the identifier varies.
std::string certificate(const std::vector<Q>& quantities, const std::string& identifier = "A-1") {
    std::string xml =
        "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" xmlns:si=\"https://ptb.de/si\" "
        "schemaVersion=\"3.3.0\"><dcc:administrativeData><dcc:coreData><dcc:uniqueIdentifier>" +
        identifier +
        "</dcc:uniqueIdentifier></dcc:coreData></dcc:administrativeData><dcc:measurementResults>"
        "<dcc:measurementResult><dcc:results><dcc:result><dcc:data><dcc:list>";
    for (const auto& q : quantities) xml += quantity_xml(q);
    return xml + "</dcc:list></dcc:data></dcc:result></dcc:results></dcc:measurementResult></dcc:measurementResults>"
                 "</dcc:digitalCalibrationCertificate>";
}

CertificateDiff diff_of(const CertificateData& a, const CertificateData& b) { return compare_certificates(a, b, "en"); }

// Comparing rounded text lets the cases state En as worked out by hand, 1.1314 as 1.13, without
// choosing a tolerance.
std::string two_decimals(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// En computed by hand: |x1 - x2| / sqrt(U1² + U2²), in the first unit.
TEST(CertificateDiff, NormalisedErrorsMatchHandComputedValues) {
    struct Case {
        Q first, second;
        std::string en;  // to two decimals
        bool flagged;
    };
    // In the first row 10.05 - 10.00 comes out slightly above 0.05 in doubles, so a bare
    // comparison with 1 could flag it; the row demands that it is not flagged. In the last row
    // both uncertainties are 0, and the result must be 0 although the formula would give 0 / 0.
    const Case cases[] = {
        // 0.05 / sqrt(0.03² + 0.04²) = 0.05 / 0.05: exactly 1, not above it.
        {{"t", "T", "10.00", "\\kelvin", "0.03"}, {"t", "T", "10.05", "\\kelvin", "0.04"}, "1.00", false},
        // 0.08 / sqrt(2 × 0.05²) = 1.1314
        {{"t", "T", "20.02", "\\kelvin", "0.05"}, {"t", "T", "20.10", "\\kelvin", "0.05"}, "1.13", true},
        // 0.1 / 0.5
        {{"t", "T", "100.0", "\\kelvin", "0.3"}, {"t", "T", "100.1", "\\kelvin", "0.4"}, "0.20", false},
        // 20.03 °C = 293.18 K: 0.03 / sqrt(2 × 0.02²) = 1.0607
        {{"t", "T", "293.15", "\\kelvin", "0.02"}, {"t", "T", "20.03", "\\degreecelsius", "0.02"}, "1.06", true},
        // 500.3 mK = 0.5003 K, 0.5 mK = 0.0005 K: 0.0003 / sqrt(0.001² + 0.0005²) = 0.2683
        {{"t", "T", "0.5000", "\\kelvin", "0.0010"}, {"t", "T", "500.3", "\\milli\\kelvin", "0.5"}, "0.27", false},
        // Equal values: 0 whatever the uncertainties.
        {{"t", "T", "1.0", "\\metre", "0"}, {"t", "T", "1.00", "\\metre", "0"}, "0.00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.value + " " + c.first.unit + " vs " + c.second.value + " " + c.second.unit);
        auto a = read_certificate_data(certificate({c.first}));
        auto b = read_certificate_data(certificate({c.second}));
        auto diff = diff_of(a, b);
        // Fatal checks, because the lines below index element 0 of both vectors.
        ASSERT_EQ(diff.quantities.size(), 1u);
        ASSERT_EQ(diff.quantities[0].errors.size(), 1u);
        EXPECT_EQ(two_decimals(diff.quantities[0].errors[0].en), c.en);
        EXPECT_EQ(diff.quantities[0].errors[0].exceeds(), c.flagged);
    }
}

// The same values in other units, or spelled otherwise, agree; a changed
// value, a unit of another quantity or a changed identifier does not.
TEST(CertificateDiff, AgreesByMeaning) {
    const auto base = read_certificate_data(certificate({{"t", "T", "20.00", "\\degreecelsius", "0.05"}}));
    struct Case {
        std::string second;
        bool agree;
    };
    // The first row agrees because 20.00 °C is 20.00 + 273.15 = 293.15 K, while an uncertainty of
    // 0.05 is the same interval in both units. The fourth row changes the uncertainty alone, and
    // the last adds a quantity that has no partner in the base.
    const Case cases[] = {
        {certificate({{"t", "T", "293.15", "\\kelvin", "0.05"}}), true},
        {certificate({{"t", "T", "20.0", "\\degreecelsius", "0.050"}}), true},
        {certificate({{"t", "T", "20.01", "\\degreecelsius", "0.05"}}), false},
        {certificate({{"t", "T", "20.00", "\\degreecelsius", "0.06"}}), false},
        {certificate({{"t", "T", "20.00", "\\metre", "0.05"}}), false},
        {certificate({{"t", "T", "20.00", "\\degreecelsius", "0.05"}}, "A-2"), false},
        {certificate({{"t", "T", "20.00", "\\degreecelsius", "0.05"}, {"u", "U", "1", "\\one"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_EQ(diff_of(base, read_certificate_data(c.second)).agree(), c.agree);
    }
}

// refType first (with the name to choose among equals), then the name,
// then the position; each quantity is matched once.
TEST(CertificateDiff, MatchesQuantitiesByRefTypeThenNameThenPosition) {
    const auto a = read_certificate_data(certificate({{"ref", "Reference", "1", "\\one"},
                                                      {"", "Indication", "2", "\\one"},
                                                      {"dup", "First", "3", "\\one"},
                                                      {"dup", "Second", "4", "\\one"},
                                                      {"", "", "5", "\\one"}}));
    // The order is shuffled so that pairing equal indices would get every pair wrong.
    const auto b = read_certificate_data(certificate({{"", "", "5", "\\one"},
                                                      {"dup", "Second", "4", "\\one"},
                                                      {"", "Indication", "2", "\\one"},
                                                      {"dup", "First", "3", "\\one"},
                                                      {"ref", "Renamed", "1", "\\one"}}));
    auto diff = diff_of(a, b);
    ASSERT_EQ(diff.quantities.size(), 5u);
    // Listed in the order of a, with the value identifying the partner found in b. The two dup
    // quantities share a refType, so their names decide. Value 5 has neither refType nor name and
    // stands last in a but first in b: it is matched as the one left over, not by an equal index.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"refType", "1"}, {"name", "2"}, {"refType", "3"}, {"refType", "4"}, {"position", "5"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(diff.quantities[i].matched_by, expected[i].first) << i;
        EXPECT_EQ(diff.quantities[i].second->values, expected[i].second) << i;
    }
    ASSERT_EQ(diff.quantities[0].changes.size(), 1u);  // the new name
    EXPECT_EQ(diff.quantities[0].changes[0].part, "name");
    EXPECT_TRUE(diff.removed.empty());
    EXPECT_TRUE(diff.added.empty());
}

}  // namespace
}  // namespace calyra
