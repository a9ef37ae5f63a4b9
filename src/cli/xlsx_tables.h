#pragma once

#include <string>
#include <vector>

#include "calyra/certificate_tables.h"

namespace calyra::cli {

// The bytes of an XLSX workbook with one sheet per table ("Table 1", ...):
// a bold header row, then the rows, numbers stored as numbers with a cell
// format that shows the digits they are written with ("0.30" as 0.30,
// "3.060E2" as 3.060E+02), texts as texts. Throws RuntimeError for a table
// beyond the size of a sheet or when the workbook cannot be made.
std::string xlsx_workbook(const std::vector<CertificateTable>& tables);

// The Excel number format that shows a number with the digits of its
// spelling: "0" for "306", "0.00" for "0.30", "0.000E+00" for "3.060E2".
std::string number_format_of(std::string_view spelling);

}  // namespace calyra::cli
