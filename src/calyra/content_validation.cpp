#include "calyra/content_validation.h"

#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>

#include "calyra/iso_date.h"
#include "support/diagnostics.h"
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

// `path` is the path of `data`; it is extended for each entry and restored
// afterwards, so that only matches pay for a copy of it.
void search(const Json& data, const NameTest& matches_name, std::string& path, std::vector<ElementMatch>& found) {
    const std::size_t own_length = path.size();
    if (data.is_object()) {
        for (auto entry = data.begin(); entry != data.end(); ++entry) {
            const std::string& key = entry.key();
            if (is_character_data_key(key)) continue;
            const Json& value = entry.value();
            path.append("/").append(key);
            if (matches_name(key)) {
                if (value.is_array()) {
                    for (std::size_t i = 0; i < value.size(); ++i)
                        found.push_back({path + "[" + std::to_string(i) + "]", &value[i]});
                } else {
                    found.push_back({path, &value});
                }
            }
            // Free-text comments may mention anything; their content is not data.
            if ((value.is_object() || value.is_array()) && key.find("comment") == std::string::npos)
                search(value, matches_name, path, found);
            path.resize(own_length);
        }
    } else if (data.is_array()) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            const Json& item = data[i];
            if (!item.is_object() && !item.is_array()) continue;
            path.append("[").append(std::to_string(i)).append("]");
            search(item, matches_name, path, found);
            path.resize(own_length);
        }
    }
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
            findings.emplace_back(path, no_text_reason(*value, "date"));
            continue;
        }
        try {
            IsoDateTime date = read_iso_date(value->get_ref<const std::string&>());
            if (lies_after(date, now))
                findings.emplace_back(path, "Provided date " + date_text(date.date) + " points to the future.");
        } catch (const ValueError& error) {
            findings.emplace_back(path, error.what());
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

// Quantity paths grouped by index, indices in the order first met.
class IndexGroups {
public:
    void add(const WholeNumber& index, const std::string& path) {
        auto [slot, inserted] = position_.try_emplace(index.text(), groups_.size());
        if (inserted) groups_.push_back({index, {}});
        groups_[slot->second].second.push_back(path);
        ++count_;
    }

    std::size_t count() const { return count_; }
    bool empty() const { return groups_.empty(); }
    const std::vector<std::pair<WholeNumber, std::vector<std::string>>>& groups() const { return groups_; }

    WholeNumber smallest() const {
        WholeNumber least = groups_.front().first;
        for (const auto& [index, paths] : groups_)
            if (index < least) least = index;
        return least;
    }

private:
    std::vector<std::pair<WholeNumber, std::vector<std::string>>> groups_;
    std::map<std::string, std::size_t> position_;
    std::size_t count_ = 0;
};

IndexGroups collect_indices(const ElementMatch& table, ContentFindings& findings) {
    IndexGroups indices;
    for (const auto& quantity : extract_dcc_elements(*table.value, "quantity", table.path)) {
        const Json& value = *quantity.value;
        if (!value.is_object()) continue;
        std::optional<WholeNumber> index;
        if (value.contains("@index")) {
            std::string text = text_of(value, "@index");
            index = read_whole_number(text);
            if (!index) findings.emplace_back(quantity.path, "The quantity index '" + text + "' is not a whole number.");
        } else {
            index = number_in_ref_type(value, index_ref_type());
        }
        if (index) indices.add(*index, quantity.path);
    }
    return indices;
}

void check_table(const ElementMatch& table, ContentFindings& findings) {
    const Json& mapping = *table.value;
    std::optional<WholeNumber> dimension;
    if (mapping.contains("@tableDimension")) {
        // Declared, though perhaps unreadably: the indices are still checked.
        std::string text = text_of(mapping, "@tableDimension");
        dimension = read_whole_number(text);
        if (!dimension) findings.emplace_back(table.path, "The table dimension '" + text + "' is not a whole number.");
    } else {
        dimension = number_in_ref_type(mapping, table_ref_type());
        if (!dimension) return;
    }
    IndexGroups indices = collect_indices(table, findings);

    std::string found = std::to_string(indices.count());
    if (dimension && dimension->text() != found)
        findings.emplace_back(table.path, "The number of declared dimensions at the table (" + dimension->text() +
                                              ") and the number of found quantity indexes (" + found +
                                              ") do not match.");
    if (!indices.empty() && indices.smallest().text() != "0")
        findings.emplace_back(table.path, "Table indexes should start at 0, but the initial index found was " +
                                              indices.smallest().text() + ".");
    for (const auto& [index, paths] : indices.groups()) {
        if (paths.size() < 2) continue;
        for (const auto& path : paths)
            findings.emplace_back(path, "Index " + index.text() + " found in multiple quantities at the same table.");
    }
}

}  // namespace

std::vector<ElementMatch> extract_dcc_elements(const Json& data, std::string_view element_name,
                                               const std::string& path, bool case_sensitive) {
    std::vector<ElementMatch> found;
    std::string working_path = path;
    search(data, NameTest(element_name, case_sensitive), working_path, found);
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
            findings.emplace_back(path, no_text_reason(*value, "unit"));
            continue;
        }
        for (auto& warning : units::DsiUnit(value->get_ref<const std::string&>()).warnings)
            findings.emplace_back(path, std::move(warning));
    }
    return findings;
}

ContentFindings _check_quantity_tables(const Json& tree) {
    ContentFindings findings;
    for (const auto& table : extract_dcc_elements(tree, "list"))
        if (table.value->is_object()) check_table(table, findings);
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
