#include "calyra/content_validation.h"

#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "calyra/iso_date.h"
#include "support/diagnostics.h"
#include "support/quoted_text.h"
#include "support/regex.h"
#include "units/dsi_unit.h"
#include "xml/schemaless_reader.h"

namespace calyra {

namespace {

using Json = nlohmann::ordered_json;

// Tells whether a key contains the searched name, with or without case.
class NameTest {
public:
    NameTest(std::string_view name, bool case_sensitive) : name_(name) {
        if (!case_sensitive) caseless_.emplace(literal_pattern(name), Regex::ignore_case);
    }

    bool operator()(const std::string& key) const {
        return caseless_ ? caseless_->search(key).has_value() : key.find(name_) != std::string::npos;
    }

private:
    // Every ASCII character that is not a letter or digit is escaped, which
    // PCRE2 reads as that character itself.
    static std::string literal_pattern(std::string_view name) {
        std::string pattern;
        for (char c : name) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80 && !std::isalnum(byte)) pattern.push_back('\\');
            pattern.push_back(c);
        }
        return pattern;
    }

    std::string name_;
    std::optional<Regex> caseless_;
};

bool is_character_data_key(const std::string& key) { return !key.empty() && key.front() == '#'; }

// Calls `visit(path, value)` for every match in `data`, whose own path is
// `path`. The path is extended for each entry and restored afterwards, so
// that only a visitor that keeps it pays for a copy.
template <class Visit>
void search(const Json& data, const NameTest& matches_name, std::string& path, Visit& visit) {
    const std::size_t own_length = path.size();
    if (data.is_object()) {
        for (auto entry = data.begin(); entry != data.end(); ++entry) {
            const std::string& key = entry.key();
            if (is_character_data_key(key)) continue;
            const Json& value = entry.value();
            path.append("/").append(key);
            if (matches_name(key)) {
                if (value.is_array()) {
                    for (std::size_t i = 0; i < value.size(); ++i) {
                        path.append("[").append(std::to_string(i)).append("]");
                        visit(std::as_const(path), value[i]);
                        path.resize(own_length + 1 + key.size());
                    }
                } else {
                    visit(std::as_const(path), value);
                }
            }
            // Free-text comments may mention anything; their content is not data.
            if ((value.is_object() || value.is_array()) && key.find("comment") == std::string::npos)
                search(value, matches_name, path, visit);
            path.resize(own_length);
        }
    } else if (data.is_array()) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            const Json& item = data[i];
            if (!item.is_object() && !item.is_array()) continue;
            path.append("[").append(std::to_string(i)).append("]");
            search(item, matches_name, path, visit);
            path.resize(own_length);
        }
    }
}

template <class Visit>
void for_each_match(const Json& data, std::string_view element_name, const std::string& path, Visit visit) {
    std::string working_path = path;
    search(data, NameTest(element_name, true), working_path, visit);
}

// Findings are single lines: control characters in the values they quote
// are written out.
void record(ContentFindings& findings, const std::string& path, std::string_view reason) {
    findings.emplace_back(path, escape_control_characters(reason));
}

// The reason given for an element that holds no plain text where a date or
// a unit is expected.
std::string no_text_reason(const Json& value, const std::string& what) {
    if (value.is_null()) return "The element is empty: it holds no " + what + " text.";
    return "The element holds no plain " + what + " text: it has attributes or child elements.";
}

// ---- dates

ContentFindings check_iso_dates_at(const Json& tree, std::chrono::system_clock::time_point now) {
    ContentFindings findings;
    for (const auto& [path, value] : extract_dcc_elements(tree, "Date")) {
        if (!value->is_string()) {
            record(findings, path, no_text_reason(*value, "date"));
            continue;
        }
        try {
            IsoDateTime date = read_iso_date(value->get_ref<const std::string&>());
            if (lies_after(date, now))
                record(findings, path, "Provided date " + date_text(date.date) + " points to the future.");
        } catch (const ValueError& error) {
            record(findings, path, error.what());
        }
    }
    return findings;
}

// ---- tables

// A whole number of any size, kept as its shortest decimal digits so that a
// huge attribute value can neither overflow nor take long to read.
struct WholeNumber {
    bool negative = false;
    std::string digits;  // no leading zeros; "0" for zero

    std::string text() const { return negative ? "-" + digits : digits; }

    friend bool operator<(const WholeNumber& a, const WholeNumber& b) {
        if (a.negative != b.negative) return a.negative;
        int magnitude_order = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                                                 : a.digits.compare(b.digits);
        return a.negative ? magnitude_order > 0 : magnitude_order < 0;
    }
};

WholeNumber from_digits(std::string_view digits, bool negative = false) {
    std::size_t first = digits.find_first_not_of('0');
    WholeNumber number{negative, first == std::string_view::npos ? "0" : std::string(digits.substr(first))};
    if (number.digits == "0") number.negative = false;
    return number;
}

// An optional sign and decimal digits, with white space around them allowed.
std::optional<WholeNumber> read_whole_number(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return from_digits(text, negative);
}

std::string text_of(const Json& mapping, const char* key) {
    auto found = mapping.find(key);
    return found != mapping.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The digits of the first match of `pattern` in the refType, if any.
std::optional<WholeNumber> number_in_ref_type(const Json& mapping, const Regex& pattern) {
    std::string ref_type = text_of(mapping, "@refType");
    auto match = pattern.search(ref_type);
    if (!match) return std::nullopt;
    return from_digits(match->group(1));
}

const Regex& table_ref_type() {
    static const Regex pattern("basic_([0-9]+)Index(?:Flat)?Table");
    return pattern;
}

const Regex& index_ref_type() {
    static const Regex pattern("basic_(?:Flat)?[Tt]ableIndex([0-9]+)");
    return pattern;
}

// The index a quantity carries: its "@index", else the number in its
// refType. Absent for anything else, and for an "@index" that is not a
// whole number.
std::optional<WholeNumber> quantity_index(const Json& quantity) {
    if (!quantity.is_object()) return std::nullopt;
    if (quantity.contains("@index")) return read_whole_number(text_of(quantity, "@index"));
    return number_in_ref_type(quantity, index_ref_type());
}

// How many index quantities a table holds, and the smallest index.
struct IndexSummary {
    std::size_t count = 0;
    std::optional<WholeNumber> smallest;

    void add(const WholeNumber& index) {
        ++count;
        keep_smaller(index);
    }
    void add(const IndexSummary& other) {
        count += other.count;
        if (other.smallest) keep_smaller(*other.smallest);
    }

private:
    void keep_smaller(const WholeNumber& index) {
        if (!smallest || index < *smallest) smallest = index;
    }
};

struct TableMatch {
    std::string path;
    const Json* value;
    IndexSummary indices;  // of every quantity inside, those of nested tables included
};

// Finds the tables that the search for "list" finds, in the same order, and
// sums up the indices that each table's own search for "quantity" would
// find. One walk of the tree does both, so nested tables cost no more than
// flat ones.
class TableFinder {
public:
    std::vector<TableMatch> find(const Json& tree) {
        std::string path;
        walk(tree, path, true);
        return std::move(tables_);
    }

private:
    // The indices inside `data` (at `path`). Tables are recorded only where
    // the search for tables reaches, which is not inside comments.
    IndexSummary walk(const Json& data, std::string& path, bool record_tables) {
        IndexSummary inside;
        if (!data.is_object()) return inside;
        const std::size_t own_length = path.size();
        for (auto entry = data.begin(); entry != data.end(); ++entry) {
            const std::string& key = entry.key();
            if (is_character_data_key(key)) continue;
            const Item kind{key.find("quantity") != std::string::npos,
                            record_tables && key.find("list") != std::string::npos,
                            key.find("comment") == std::string::npos};
            path.append("/").append(key);
            const Json& value = entry.value();
            if (value.is_array()) {
                const std::size_t key_length = path.size();
                for (std::size_t i = 0; i < value.size(); ++i) {
                    path.append("[").append(std::to_string(i)).append("]");
                    inside.add(visit(value[i], kind, path, record_tables));
                    path.resize(key_length);
                }
            } else {
                inside.add(visit(value, kind, path, record_tables));
            }
            path.resize(own_length);
        }
        return inside;
    }

    struct Item {
        bool is_quantity;
        bool is_table;
        bool searched_inside;  // not a comment
    };

    // What one element value adds to the indices of the tables around it.
    IndexSummary visit(const Json& value, Item kind, std::string& path, bool record_tables) {
        IndexSummary added;
        if (kind.is_quantity)
            if (auto index = quantity_index(value)) added.add(*index);
        std::optional<std::size_t> table;
        if (kind.is_table && value.is_object()) {
            table = tables_.size();
            tables_.push_back({path, &value, {}});
        }
        if (kind.searched_inside) {
            IndexSummary inside = walk(value, path, record_tables);
            if (table) tables_[*table].indices = inside;
            added.add(inside);
        } else if (table) {
            // A table named like a comment: its own search looks inside it.
            tables_[*table].indices = walk(value, path, false);
        }
        return added;
    }

    std::vector<TableMatch> tables_;
};

// The declared dimension of a table: true with the number, true without
// one when "@tableDimension" is not a whole number (recorded), false when
// the table declares none.
bool declared_dimension(const TableMatch& table, std::optional<WholeNumber>& dimension, ContentFindings& findings) {
    const Json& mapping = *table.value;
    if (mapping.contains("@tableDimension")) {
        std::string text = text_of(mapping, "@tableDimension");
        dimension = read_whole_number(text);
        if (!dimension) record(findings, table.path, "The table dimension '" + text + "' is not a whole number.");
        return true;
    }
    dimension = number_in_ref_type(mapping, table_ref_type());
    return dimension.has_value();
}

// Records, once for all tables around them, the quantities of `table` whose
// "@index" is not a whole number and the quantities that share an index
// with another; the latter are returned grouped by index, indices in the
// order first met. Paths are copied only for what is recorded.
std::vector<std::pair<WholeNumber, std::vector<std::string>>> shared_indices(const TableMatch& table,
                                                                            ContentFindings& findings) {
    std::unordered_map<std::string, std::size_t> carriers;
    for_each_match(*table.value, "quantity", table.path, [&](const std::string& path, const Json& quantity) {
        if (quantity.is_object() && quantity.contains("@index") && !quantity_index(quantity))
            record(findings, path, "The quantity index '" + text_of(quantity, "@index") + "' is not a whole number.");
        else if (auto index = quantity_index(quantity))
            ++carriers[index->text()];
    });

    std::vector<std::pair<WholeNumber, std::vector<std::string>>> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    for_each_match(*table.value, "quantity", table.path, [&](const std::string& path, const Json& quantity) {
        auto index = quantity_index(quantity);
        if (!index || carriers[index->text()] < 2) return;
        auto [slot, inserted] = group_of.try_emplace(index->text(), groups.size());
        if (inserted) groups.push_back({*index, {}});
        groups[slot->second].second.push_back(path);
    });
    return groups;
}

// Checks a table that declares its dimension; false for one that does not.
bool check_table(const TableMatch& table, bool outermost, ContentFindings& findings) {
    std::optional<WholeNumber> dimension;
    if (!declared_dimension(table, dimension, findings)) return false;
    std::vector<std::pair<WholeNumber, std::vector<std::string>>> shared;
    if (outermost) shared = shared_indices(table, findings);

    std::string found = std::to_string(table.indices.count);
    if (dimension && dimension->text() != found)
        record(findings, table.path,
               "The number of declared dimensions at the table (" + dimension->text() +
                   ") and the number of found quantity indexes (" + found + ") do not match.");
    if (table.indices.smallest && table.indices.smallest->text() != "0")
        record(findings, table.path,
               "Table indexes should start at 0, but the initial index found was " + table.indices.smallest->text() +
                   ".");
    for (const auto& [index, paths] : shared)
        for (const auto& path : paths)
            record(findings, path, "Index " + index.text() + " found in multiple quantities at the same table.");
    return true;
}

}  // namespace

std::vector<ElementMatch> extract_dcc_elements(const Json& data, std::string_view element_name,
                                               const std::string& path, bool case_sensitive) {
    std::vector<ElementMatch> found;
    auto keep = [&](const std::string& match_path, const Json& value) { found.push_back({match_path, &value}); };
    std::string working_path = path;
    search(data, NameTest(element_name, case_sensitive), working_path, keep);
    return found;
}

ContentFindings _check_iso_dates(const Json& tree) {
    return check_iso_dates_at(tree, std::chrono::system_clock::now());
}

ContentFindings _check_units(const Json& tree) {
    ContentFindings findings;
    for (const auto& [path, value] : extract_dcc_elements(tree, "unit")) {
        // Each warning becomes a finding; printing them as diagnostics as
        // well would only repeat them, so the channel stays quiet from here on.
        diagnostics::silence_all();
        if (!value->is_string()) {
            record(findings, path, no_text_reason(*value, "unit"));
            continue;
        }
        for (const auto& warning : units::DsiUnit(value->get_ref<const std::string&>()).warnings)
            record(findings, path, warning);
    }
    return findings;
}

ContentFindings _check_quantity_tables(const Json& tree) {
    // The quantities of a nested table count for every table around it, so
    // the tables around it would report the same faulty quantities again:
    // each quantity is reported by the outermost checked table that holds it.
    ContentFindings findings;
    std::optional<std::string> outer_table;
    for (const auto& table : TableFinder().find(tree)) {
        bool nested = outer_table && table.path.starts_with(*outer_table + "/");
        if (check_table(table, !nested, findings) && !nested) outer_table = table.path;
    }
    return findings;
}

std::vector<std::string> validate_dcc_content(const DccSourceContent& dcc_source) {
    using Check = ContentFindings (*)(const Json&);
    static constexpr std::array<Check, 3> checks{_check_iso_dates, _check_units, _check_quantity_tables};

    Json tree = xml::read_schemaless(dcc_source.content());
    std::vector<std::string> lines;
    for (Check check : checks)
        for (const auto& finding : check(tree)) lines.push_back(finding.msg());
    return lines;
}

}  // namespace calyra
