#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/csv_table.h"

namespace calyra {

// A place in a certificate template to fill from a CSV column: "{{Serial}}"
// takes one row's value, "{{Temperature[]}}" the whole column, its values
// separated by spaces (the form of an XML list such as si:valueXMLList).
struct Placeholder {
    std::string column;
    bool whole_column = false;
    std::size_t begin = 0;  // offsets of "{{" and just past "}}" in the template
    std::size_t end = 0;
};

// Every placeholder of `template_text` in order. Throws ValueError for a
// "{{" without its "}}" or with an empty name.
std::vector<Placeholder> find_placeholders(std::string_view template_text);

// A problem of one filled document, naming the row (1-based, 0 for the
// whole table) and the column.
struct FillProblem {
    std::size_t row;
    std::string column;
    std::string reason;
};

// The template with every placeholder replaced, its values escaped for XML
// text and attributes alike and otherwise kept exactly as the CSV spells
// them. `row` is the row that single values come from; with `table` (no
// row), a single value is taken from a column whose rows all agree. Adds
// to `problems` what keeps the document from being made: a value of a
// whole column that is empty or holds white space (it would shift the
// list), and in table form a column whose rows differ.
//
// With `placed`, notes the line (1-based) of the output on which each
// column's value was placed, so that a finding on that line can name it.
struct PlacedValue {
    std::size_t line;
    std::string column;
};
std::string fill_template(std::string_view template_text, const std::vector<Placeholder>& placeholders,
                          const CsvTable& table, std::optional<std::size_t> row, std::vector<FillProblem>& problems,
                          std::vector<PlacedValue>* placed = nullptr);

}  // namespace calyra
