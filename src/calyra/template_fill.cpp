/*
 * Fills a text template from a CSV table in two passes. find_placeholders records where each
 * {{...}} stands, and fill_template copies the text between those offsets and puts escaped values
 * in the gaps. Broken template syntax throws, whereas trouble with the data is collected in
 * problems and filling goes on, so one pass can report several. The placeholders must come from
 * the same template text, in their original order.
 */
#include "calyra/template_fill.h"

#include "calyra/errors.h"
#include "xml/markup_escape.h"

namespace calyra {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Joins a column into one space-separated list: rows "1.0" and "2.0" give "1.0 2.0". A value that
// would change the number of list items is reported and left out, with rows counted from 1.
void append_whole_column(std::string& out, const CsvTable& table, std::size_t column,
                         std::vector<FillProblem>& problems) {
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string& value = table.rows[r][column];
        if (value.empty() || value.find_first_of(" \t\r\n") != std::string::npos) {
            problems.push_back({r + 1, table.columns[column],
                                value.empty() ? "is empty, which would shift the list it fills"
                                              : "holds white space, which would split the list item"});
            continue;
        }
        if (r > 0) out += ' ';
        xml::append_markup_escaped(out, value);
    }
}

}  // namespace

std::vector<Placeholder> find_placeholders(std::string_view template_text) {
    std::vector<Placeholder> placeholders;
    for (std::size_t at = template_text.find("{{"); at != std::string_view::npos;
         at = template_text.find("{{", at)) {
        const std::size_t close = template_text.find("}}", at + 2);
        if (close == std::string_view::npos)
            throw ValueError("The template has a '{{' at offset " + std::to_string(at) + " without its '}}'.");
        // For "{{ T[] }}" at offset 0, close is 7 and the inner text " T[] " trims to "T[]",
        // giving column "T", whole_column set and end 9.
        std::string_view name = trimmed(template_text.substr(at + 2, close - at - 2));
        Placeholder placeholder{{}, false, at, close + 2};
        if (name.ends_with("[]")) {
            placeholder.whole_column = true;
            name.remove_suffix(2);
        }
        // Tested after the suffix is cut, so "{{[]}}" is refused as well as "{{}}".
        if (name.empty())
            throw ValueError("The template has an empty placeholder at offset " + std::to_string(at) + ".");
        placeholder.column = std::string(name);
        placeholders.push_back(std::move(placeholder));
        at = close + 2;
    }
    return placeholders;
}

std::string fill_template(std::string_view template_text, const std::vector<Placeholder>& placeholders,
                          const CsvTable& table, std::optional<std::size_t> row, std::vector<FillProblem>& problems,
                          std::vector<PlacedValue>* placed) {
    std::string out;
    out.reserve(template_text.size());
    std::size_t copied = 0;
    std::size_t line = 1, counted = 0;  // lines of `out` up to `counted`
    for (const auto& placeholder : placeholders) {
        // Copies the text since the last placeholder; offsets out of order would make this length
        // wrap around.
        out.append(template_text, copied, placeholder.begin - copied);
        copied = placeholder.end;
        if (placed) {
            // Counts only what was added since the last placeholder, so the output is scanned once
            // overall. The line is that of the filled text where the value begins.
            for (; counted < out.size(); ++counted)
                if (out[counted] == '\n') ++line;
            placed->push_back({line, placeholder.column});
        }
        const auto column = table.column(placeholder.column);
        if (!column) {
            // Row 0 says that the problem belongs to no particular row.
            problems.push_back({row ? *row + 1 : 0, placeholder.column, "is no column of the CSV table"});
            continue;
        }
        // Comes before the row test, so a whole-column placeholder takes all rows even when a
        // single row is being filled.
        if (placeholder.whole_column) {
            append_whole_column(out, table, *column, problems);
        } else if (row) {
            xml::append_markup_escaped(out, table.rows[*row][*column]);
        } else if (!table.rows.empty()) {
            // Without a chosen row, one value stands for the table and all rows must agree. For A,
            // A, B the loop stops at r = 2 and reports row 3; later differences are not listed. An
            // empty table adds nothing here and reports nothing.
            const std::string& first = table.rows.front()[*column];
            for (std::size_t r = 1; r < table.rows.size(); ++r)
                if (table.rows[r][*column] != first) {
                    problems.push_back({r + 1, placeholder.column,
                                        "differs from row 1, but the template takes one value of it; "
                                        "write {{" + placeholder.column + "[]}} to take the whole column"});
                    break;
                }
            xml::append_markup_escaped(out, first);
        }
    }
    // Adds the text after the last placeholder, or the whole template when there is none.
    out.append(template_text, copied);
    return out;
}

}  // namespace calyra
