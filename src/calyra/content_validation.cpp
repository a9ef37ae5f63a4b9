#include "calyra/content_validation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "calyra/iso_date.h"
#include "support/diagnostics.h"
#include "support/keyed_hash.h"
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

// Calls `visit(path, value)` for every match of `element_name` in `data`,
// whose own path is `path`; `path` is extended on the way and restored.
template <class Visit>
void for_each_match(const Json& data, std::string_view element_name, std::string& path, Visit visit) {
    search(data, NameTest(element_name, true), path, visit);
}

// Where a longer path is cut: its first and last so many bytes are shown.
constexpr std::size_t SHOWN_PATH_START = 256;
constexpr std::size_t SHOWN_PATH_END = 640;

bool starts_character(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Where a finding is: its element's path as shown and, when known, where the
// element starts in the document.
struct Place {
    std::string path;
    std::optional<xml::TextPosition> position;
};

// Collects the findings of one check, each at the place of its element.
class Recorder {
public:
    explicit Recorder(const xml::ElementPositions* positions) : positions_(positions) {}

    // Looking a path up costs its length, so overlong paths, which are shown
    // shortened anyway, go without a position.
    Place place_of(std::string_view path) const {
        Place place{shown_path(path), std::nullopt};
        if (positions_ && path.size() <= MAX_SHOWN_PATH) place.position = positions_->find(path);
        return place;
    }

    void add(const Place& place, const std::string& reason) { findings_.emplace_back(place.path, reason, place.position); }
    void add(std::string_view path, const std::string& reason) { add(place_of(path), reason); }

    ContentFindings take() { return std::move(findings_); }

private:
    const xml::ElementPositions* positions_;
    ContentFindings findings_;
};

// The reason given for an element that holds no plain text where a date or
// a unit is expected.
std::string no_text_reason(const Json& value, const std::string& what) {
    if (value.is_null()) return "The element is empty: it holds no " + what + " text.";
    return "The element holds no plain " + what + " text: it has attributes or child elements.";
}

// ---- dates

ContentFindings check_iso_dates_at(const Json& tree, const xml::ElementPositions* positions,
                                   std::chrono::system_clock::time_point now) {
    Recorder findings(positions);
    std::string path;
    for_each_match(tree, "Date", path, [&](const std::string& match_path, const Json& value) {
        if (!value.is_string()) {
            findings.add(match_path, no_text_reason(value, "date"));
            return;
        }
        try {
            IsoDateTime date = read_iso_date(value.get_ref<const std::string&>());
            if (lies_after(date, now))
                findings.add(match_path, "Provided date " + date_text(date.date) + " points to the future.");
        } catch (const ValueError& error) {
            findings.add(match_path, error.what());
        }
    });
    return findings.take();
}

// ---- tables

// A whole number of any size, kept as its shortest decimal digits so that a
// huge attribute value can neither overflow nor take long to read. The
// digits are a view into the document tree, so that summing up nested
// tables never copies them.
struct WholeNumber {
    bool negative = false;
    std::string_view digits;  // no leading zeros; "0" for zero

    std::string text() const { return (negative ? "-" : "") + std::string(digits); }
    bool equals(std::size_t count) const { return !negative && digits == std::to_string(count); }

    // The text for a message. A number of more digits than any real table
    // needs is shortened in the middle: the smallest index is repeated for
    // every table around it, however deeply tables nest.
    std::string shown() const {
        constexpr std::size_t max_digits = 64, kept = 30;
        if (digits.size() <= max_digits) return text();
        return (negative ? "-" : "") + std::string(digits.substr(0, kept)) + "\u2026" +
               std::string(digits.substr(digits.size() - kept));
    }

    friend bool operator<(const WholeNumber& a, const WholeNumber& b) {
        if (a.negative != b.negative) return a.negative;
        int magnitude_order = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                                                 : a.digits.compare(b.digits);
        return a.negative ? magnitude_order > 0 : magnitude_order < 0;
    }
};

WholeNumber from_digits(std::string_view digits, bool negative = false) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return {false, "0"};
    return {negative, digits.substr(first)};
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

// The text of an attribute, as a view into the tree; empty when absent.
std::string_view text_of(const Json& mapping, const char* key) {
    auto found = mapping.find(key);
    return found != mapping.end() && found->is_string() ? std::string_view(found->get_ref<const std::string&>())
                                                        : std::string_view();
}

// The digits of the first match of `pattern` in the refType, if any.
std::optional<WholeNumber> number_in_ref_type(const Json& mapping, const Regex& pattern) {
    auto match = pattern.search(text_of(mapping, "@refType"));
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

// Walks the tables that the search for "list" finds, in its order (a table
// before the tables inside it), and sums up for each the indices that its
// own search for "quantity" finds: one walk however deeply tables nest. The
// visitor is told of each table on entering it, `enter(path, table)`, which
// must leave `path` as it found it, and on leaving it, `leave(indices)`.
template <class Visitor>
class TableWalk {
public:
    explicit TableWalk(Visitor& visitor) : visitor_(visitor) {}

    void run(const Json& tree) {
        std::string path;
        walk(tree, path, true);
    }

private:
    struct Item {
        bool is_quantity;
        bool is_table;
        bool searched_inside;  // not a comment
    };

    // The indices inside `data`, at `path`. Tables are looked for only where
    // the search for tables goes, which is not inside comments.
    IndexSummary walk(const Json& data, std::string& path, bool find_tables) {
        IndexSummary inside;
        if (!data.is_object()) return inside;
        const std::size_t own_length = path.size();
        for (auto entry = data.begin(); entry != data.end(); ++entry) {
            const std::string& key = entry.key();
            if (is_character_data_key(key)) continue;
            const Item kind{key.find("quantity") != std::string::npos,
                            find_tables && key.find("list") != std::string::npos,
                            key.find("comment") == std::string::npos};
            path.append("/").append(key);
            const Json& value = entry.value();
            if (value.is_array()) {
                const std::size_t key_length = path.size();
                for (std::size_t i = 0; i < value.size(); ++i) {
                    path.append("[").append(std::to_string(i)).append("]");
                    inside.add(visit(value[i], kind, path, find_tables));
                    path.resize(key_length);
                }
            } else {
                inside.add(visit(value, kind, path, find_tables));
            }
            path.resize(own_length);
        }
        return inside;
    }

    // What one element adds to the indices of the tables around it.
    IndexSummary visit(const Json& value, Item kind, std::string& path, bool find_tables) {
        IndexSummary added;
        if (kind.is_quantity)
            if (auto index = quantity_index(value)) added.add(*index);
        const bool is_table = kind.is_table && value.is_object();
        if (is_table) visitor_.enter(path, value);
        // A table named like a comment is still searched for its own
        // quantities, though not for further tables.
        IndexSummary inside;
        if (kind.searched_inside || is_table) inside = walk(value, path, find_tables && kind.searched_inside);
        if (is_table) visitor_.leave(inside);
        if (kind.searched_inside) added.add(inside);
        return added;
    }

    Visitor& visitor_;
};

// First walk: the indices of every table, in table order.
class IndexCollector {
public:
    void enter(std::string&, const Json&) {
        open_.push_back(summaries_.size());
        summaries_.emplace_back();
    }
    void leave(const IndexSummary& indices) {
        summaries_[open_.back()] = indices;
        open_.pop_back();
    }
    std::vector<IndexSummary> summaries() && { return std::move(summaries_); }

private:
    std::vector<IndexSummary> summaries_;
    std::vector<std::size_t> open_;
};

// The declared dimension of a table: true with the number, true without
// one when "@tableDimension" is not a whole number (recorded), false when
// the table declares none.
bool declared_dimension(const std::string& path, const Json& table, std::optional<WholeNumber>& dimension,
                        Recorder& findings) {
    if (table.contains("@tableDimension")) {
        std::string_view text = text_of(table, "@tableDimension");
        dimension = read_whole_number(text);
        if (!dimension)
            findings.add(path, "The table dimension '" + std::string(text) + "' is not a whole number.");
        return true;
    }
    dimension = number_in_ref_type(table, table_ref_type());
    return dimension.has_value();
}

using IndexGroups = std::vector<std::pair<WholeNumber, std::vector<Place>>>;

// Records the quantities of the table at `path` whose "@index" is not a
// whole number, and returns the places of the quantities that share an
// index with another, grouped by index, indices in the order first met.
IndexGroups shared_indices(std::string& path, const Json& table, Recorder& findings) {
    TextMap<std::size_t> carriers;
    for_each_match(table, "quantity", path, [&](const std::string& quantity_path, const Json& quantity) {
        if (quantity.is_object() && quantity.contains("@index") && !quantity_index(quantity))
            findings.add(quantity_path,
                   "The quantity index '" + std::string(text_of(quantity, "@index")) + "' is not a whole number.");
        else if (auto index = quantity_index(quantity))
            ++carriers[index->text()];
    });

    IndexGroups groups;
    TextMap<std::size_t> group_of;
    for_each_match(table, "quantity", path, [&](const std::string& quantity_path, const Json& quantity) {
        auto index = quantity_index(quantity);
        if (!index || carriers[index->text()] < 2) return;
        auto [slot, inserted] = group_of.try_emplace(index->text(), groups.size());
        if (inserted) groups.push_back({*index, {}});
        groups[slot->second].second.push_back(findings.place_of(quantity_path));
    });
    return groups;
}

// Second walk: the findings of every table that declares its dimension.
// The quantities of a nested table count for every table around it, so
// those tables would report the same faulty quantities again: each quantity
// is reported once, by the outermost checked table that holds it.
class TableChecker {
public:
    TableChecker(std::vector<IndexSummary> summaries, Recorder& findings)
        : summaries_(std::move(summaries)), findings_(findings) {}

    void enter(std::string& path, const Json& table) {
        const IndexSummary& indices = summaries_[next_++];
        bool checked = check(path, table, indices);
        checked_.push_back(checked);
        open_checked_ += checked;
    }
    void leave(const IndexSummary&) {
        open_checked_ -= checked_.back();
        checked_.pop_back();
    }

private:
    bool check(std::string& path, const Json& table, const IndexSummary& indices) {
        std::optional<WholeNumber> dimension;
        if (!declared_dimension(path, table, dimension, findings_)) return false;
        IndexGroups shared;
        if (open_checked_ == 0) shared = shared_indices(path, table, findings_);

        if (dimension && !dimension->equals(indices.count))
            findings_.add(path,
                   "The number of declared dimensions at the table (" + dimension->shown() +
                       ") and the number of found quantity indexes (" + std::to_string(indices.count) +
                       ") do not match.");
        if (indices.smallest && !indices.smallest->equals(0))
            findings_.add(path,
                   "Table indexes should start at 0, but the initial index found was " + indices.smallest->shown() +
                       ".");
        for (const auto& [index, places] : shared)
            for (const auto& place : places)
                findings_.add(place,
                       "Index " + index.shown() + " found in multiple quantities at the same table.");
        return true;
    }

    std::vector<IndexSummary> summaries_;
    Recorder& findings_;
    std::size_t next_ = 0;
    std::vector<bool> checked_;
    std::size_t open_checked_ = 0;
};

}  // namespace

std::string shown_path(std::string_view path) {
    if (path.size() <= MAX_SHOWN_PATH) return std::string(path);
    std::size_t head = path.rfind('/', SHOWN_PATH_START);
    if (head == 0 || head == std::string_view::npos) {
        head = SHOWN_PATH_START;
        while (!starts_character(path, head)) --head;
    }
    std::size_t tail = path.find('/', path.size() - SHOWN_PATH_END);
    if (tail == std::string_view::npos) {
        tail = path.size() - SHOWN_PATH_END;
        while (!starts_character(path, tail)) ++tail;
    }
    return std::string(path.substr(0, head)) + "/\u2026" + std::string(path.substr(tail));
}

std::vector<ElementMatch> extract_dcc_elements(const Json& data, std::string_view element_name,
                                               const std::string& path, bool case_sensitive) {
    std::vector<ElementMatch> found;
    auto keep = [&](const std::string& match_path, const Json& value) { found.push_back({match_path, &value}); };
    std::string working_path = path;
    search(data, NameTest(element_name, case_sensitive), working_path, keep);
    return found;
}

ContentFindings _check_iso_dates(const Json& tree, const xml::ElementPositions* positions) {
    return check_iso_dates_at(tree, positions, std::chrono::system_clock::now());
}

// The units an element holds. An XML list ("si:unitXMLList") holds one per
// value, separated by XML white space (the xs:list rule); each is checked on
// its own, and a unit written several times is checked once. Any other
// element holds one unit, its whole text.
static std::vector<std::string> units_of(std::string_view path, const std::string& text) {
    std::string_view name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.find('['));
    if (!name.ends_with("XMLList")) return {text};
    std::vector<std::string> units;
    TextSet seen;
    constexpr std::string_view white_space = " \t\r\n";
    std::size_t start = text.find_first_not_of(white_space);
    while (start != std::string::npos) {
        std::size_t end = std::min(text.find_first_of(white_space, start), text.size());
        const std::string_view unit = std::string_view(text).substr(start, end - start);
        if (seen.emplace(unit).second) units.emplace_back(unit);
        start = text.find_first_not_of(white_space, end);
    }
    if (units.empty()) units.push_back(text);
    return units;
}

ContentFindings _check_units(const Json& tree, const xml::ElementPositions* positions) {
    Recorder findings(positions);
    std::string path;
    for_each_match(tree, "unit", path, [&](const std::string& match_path, const Json& value) {
        // Each warning becomes a finding; printing them as diagnostics as
        // well would only repeat them, so the channel stays quiet from here on.
        diagnostics::silence_all();
        if (!value.is_string()) {
            findings.add(match_path, no_text_reason(value, "unit"));
            return;
        }
        const std::string& text = value.get_ref<const std::string&>();
        for (const std::string& unit : units_of(match_path, text))
            for (const auto& warning : units::DsiUnit(unit).warnings) findings.add(match_path, warning);
    });
    return findings.take();
}

ContentFindings _check_quantity_tables(const Json& tree, const xml::ElementPositions* positions) {
    IndexCollector collector;
    TableWalk(collector).run(tree);
    Recorder findings(positions);
    TableChecker checker(std::move(collector).summaries(), findings);
    TableWalk(checker).run(tree);
    return findings.take();
}

ContentFindings validate_dcc_content_records(const Json& tree, const xml::ElementPositions& positions) {
    using Check = ContentFindings (*)(const Json&, const xml::ElementPositions*);
    static constexpr std::array<Check, 3> checks{_check_iso_dates, _check_units, _check_quantity_tables};

    ContentFindings findings;
    for (Check check : checks)
        for (auto& finding : check(tree, &positions)) findings.push_back(std::move(finding));
    return findings;
}

ContentFindings validate_dcc_content_records(const DccSourceContent& dcc_source) {
    xml::ElementPositions positions;
    Json tree = xml::read_schemaless(dcc_source.content(), &positions);
    return validate_dcc_content_records(tree, positions);
}

std::vector<std::string> validate_dcc_content(const DccSourceContent& dcc_source) {
    std::vector<std::string> lines;
    for (const auto& finding : validate_dcc_content_records(dcc_source)) lines.push_back(finding.msg());
    return lines;
}

}  // namespace calyra
