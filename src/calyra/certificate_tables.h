#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/certificate_data.h"

namespace calyra {

// A cell of a table: a number or a text exactly as the certificate writes
// it; empty where the column has no value in that row.
struct TableCell {
    std::string_view text;
    bool is_number = false;
};

struct TableColumn {
    std::string header;    // "Temperature [°C]", "U(Temperature) [°C]", "k(Temperature)"
    std::string quantity;  // the quantity's name
    std::string ref_type;  // the quantity's refType
    std::string part;      // "value", "unit", "uncertainty", "coverage factor", "coverage probability", "text"
    std::string unit;      // the D-SI unit text of the column, when it has one
    std::string_view items;  // the list it takes its cells from
    bool repeats = false;    // one item that stands in every row
};

// One dcc:list of the certificate: one column per quantity (and its
// uncertainty, coverage factor and probability when it has them), one row
// per value. Its cells are read from the certificate's data, which must
// outlive it.
struct CertificateTable {
    std::string path;  // element path of the dcc:list
    std::vector<TableColumn> columns;
    std::size_t row_count = 0;

    // Hands `row` the cells of each row in turn, all of them as long as
    // `columns`; the views stay valid while the data does.
    void for_each_row(const std::function<void(const std::vector<TableCell>&)>& row) const;
};

// How a header shows a D-SI unit text ("°C" for "\degreecelsius").
using UnitLabel = std::function<std::string(const std::string& dsi_text)>;

// Every table of the certificate in document order, quantities named in
// `lang`, units in headers shown by `unit_label`. A part given once for a
// list of values (one unit, one coverage factor) stands in every row of
// its quantity; a quantity whose values have different units gets a
// column of units.
std::vector<CertificateTable> certificate_tables(const CertificateData& data, std::string_view lang,
                                                 const UnitLabel& unit_label);

}  // namespace calyra
