/*
 * Turns the quantities of each list in a certificate into a table of columns and reads it out row
 * by row. certificate_tables groups the quantities by list and add_quantity derives the columns of
 * each, which hold views of the item lists rather than copies. for_each_row later walks those
 * views with one cursor per column, so the certificate's data must still exist then.
 */
#include "calyra/certificate_tables.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace calyra {

namespace {

// The whole text must be a number that fits a double, with a leading plus sign dropped because
// from_chars refuses it. "+20.5" passes; "20.5x" and "1e999" do not.
bool is_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Whether every item of a list is the same, without copying them.
bool all_same(std::string_view list) {
    // An empty list also counts as all the same, so the caller checks for that first.
    ListCursor cursor(list);
    std::string_view first = cursor.next();
    for (std::size_t i = 1; i < cursor.size(); ++i)
        if (cursor.next() != first) return false;
    return true;
}

std::string with_unit(const std::string& header, const std::string& label) {
    return label.empty() ? header : header + " [" + label + "]";
}

// The name a column shows: the quantity's name, else its refType, else
// its place in the table.
std::string column_name(const ResultQuantity& quantity, std::string_view lang, std::size_t place) {
    if (std::string name = quantity.name(lang); !name.empty()) return name;
    if (!quantity.ref_type.empty()) return quantity.ref_type;
    return "Quantity " + std::to_string(place);
}

void add_quantity(const ResultQuantity& quantity, std::size_t place, std::string_view lang,
                  const UnitLabel& unit_label, std::vector<TableColumn>& columns) {
    const std::string name = column_name(quantity, lang, place);
    const std::size_t values = ListCursor(quantity.values).size();
    const std::size_t units = ListCursor(quantity.units).size();
    // Units are compared as written. When they differ, `unit` and `label` stay empty and the
    // headers carry no unit.
    const bool one_unit = units > 0 && all_same(quantity.units);
    const std::string unit = one_unit ? std::string(ListCursor(quantity.units).next()) : "";
    const std::string label = one_unit ? unit_label(unit) : "";
    auto add = [&](std::string header, std::string part, std::string column_unit, std::string_view items) {
        if (ListCursor(items).size() == 0) return;
        // With three values and the coverage factor "2", the factor's column repeats in all three
        // rows. With a single value there is nothing to repeat.
        const bool repeats = values > 1 && ListCursor(items).size() == 1 && part != "value" && part != "text";
        columns.push_back({std::move(header), name, quantity.ref_type, std::move(part), std::move(column_unit), items,
                           repeats});
    };

    if (values > 0) {
        add(with_unit(name, label), "value", unit, quantity.values);
        // Also reached when the quantity has no unit at all; `add` then drops the empty list.
        if (!one_unit) add("unit(" + name + ")", "unit", "", quantity.units);
        add(with_unit("U(" + name + ")", label), "uncertainty", unit, quantity.uncertainties);
        add("k(" + name + ")", "coverage factor", "", quantity.coverage_factors);
        add("p(" + name + ")", "coverage probability", "", quantity.coverage_probabilities);
    } else {
        // Without values only the text is shown; units and uncertainties get no column.
        add(name, "text", "", quantity.text);
    }
}

}  // namespace

void CertificateTable::for_each_row(const std::function<void(const std::vector<TableCell>&)>& row) const {
    std::vector<ListCursor> cursors;
    cursors.reserve(columns.size());
    for (const auto& column : columns) cursors.emplace_back(column.items);
    // The same cells are overwritten for each row, so a callback that keeps a row must copy the
    // vector.
    std::vector<TableCell> cells(columns.size());
    for (std::size_t r = 0; r < row_count; ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto& column = columns[c];
            // The size has to be tested because a cursor over one item never runs out: a quantity
            // with one value beside one with three must leave its second and third rows blank.
            if (!column.repeats && r >= cursors[c].size()) {
                cells[c] = {};
                continue;
            }
            std::string_view item = cursors[c].next();
            // A text or unit cell is not marked as a number even if it reads like one.
            const bool numeric = column.part != "text" && column.part != "unit";
            cells[c] = {item, numeric && is_number(item)};
        }
        row(cells);
    }
}

std::vector<CertificateTable> certificate_tables(const CertificateData& data, std::string_view lang,
                                                 const UnitLabel& unit_label) {
    // The quantities of each list, grouped by the list in document order.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<const ResultQuantity*>> by_table;
    for (const auto& quantity : data.quantities) {
        if (quantity.table_path.empty()) continue;
        // `added` is true the first time a list is met, which puts its path into `order` once; the
        // map itself has no document order.
        auto [found, added] = by_table.try_emplace(quantity.table_path);
        if (added) order.push_back(quantity.table_path);
        found->second.push_back(&quantity);
    }
    std::vector<CertificateTable> tables;
    for (const auto& path : order) {
        CertificateTable table{path, {}, 0};
        const auto& quantities = by_table[path];
        for (std::size_t i = 0; i < quantities.size(); ++i)
            add_quantity(*quantities[i], i + 1, lang, unit_label, table.columns);
        // The longest column sets the number of rows, and shorter ones end in empty cells.
        for (const auto& column : table.columns)
            if (!column.repeats) table.row_count = std::max(table.row_count, ListCursor(column.items).size());
        // A list whose quantities have neither values nor text yields no table.
        if (!table.columns.empty()) tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace calyra
