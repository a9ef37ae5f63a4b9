#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra {

// One quantity of a certificate (a dcc:quantity) as people read it:
// numbers and units exactly as written, space-separated where the element
// holds a list, each part empty when the quantity has none.
struct ResultQuantity {
    std::string path;        // element path of the dcc:quantity
    std::string table_path;  // element path of the dcc:list it stands in; empty outside lists
    std::string ref_type;    // its refType attribute
    std::vector<std::pair<std::string, std::string>> names;  // (lang, text) of its dcc:name contents
    std::string values;
    std::string units;
    std::string uncertainties;  // expanded uncertainties
    std::string coverage_factors;
    std::string coverage_probabilities;
    std::string text;  // the content of a quantity without numbers (dcc:noQuantity, charsXMLList)

    // The name in `lang`, else one without a language, else the first; empty when unnamed.
    std::string name(std::string_view lang = {}) const;
};

// What a certificate states, for comparing and tabulating: every value of
// its administrative data by element path (an attribute as "path/@name"),
// and its quantities in document order.
struct CertificateData {
    std::vector<std::pair<std::string, std::string>> administrative;
    std::vector<ResultQuantity> quantities;
};

// Reads a DCC of any 3.x release in one pass, keeping only what it
// returns. Throws what parse_element_tree throws for text that is not
// well-formed XML.
CertificateData read_certificate_data(std::string_view xml_text);

// The items of a space-separated list value.
std::vector<std::string_view> list_items(std::string_view text);

// The items of a list value one at a time, so that a long list is walked
// without a copy of its items. A list of one item gives that item for
// every index (a unit or coverage factor stated once for all values).
class ListCursor {
public:
    explicit ListCursor(std::string_view text);
    std::size_t size() const { return size_; }
    // The next item, empty past the end.
    std::string_view next();

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t size_ = 0;
};

}  // namespace calyra
