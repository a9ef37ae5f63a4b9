#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calyra {

// A CSV table per RFC 4180: the first record names the columns, every
// further one is a row. Fields keep their text exactly (quotes removed,
// doubled quotes single); line ends may be CR LF or LF.
struct CsvTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // each as long as `columns`

    // The index of the column named `name`; absent when there is none.
    std::optional<std::size_t> column(std::string_view name) const;
};

// Reads UTF-8 CSV text (a byte-order mark at the start is skipped). Throws
// ValueError naming the line for a quote left open, text after a closing
// quote, a row with another number of fields than the header, a header
// that names a column twice, or text that is not UTF-8.
CsvTable read_csv(std::string_view text);

}  // namespace calyra
