// Good-practice rules on the root and the administrative data.

#include <chrono>

#include "calyra/iso_date.h"
#include "calyra/iso_codes.h"
#include "calyra/practice_checks.h"
#include "calyra/errors.h"

namespace calyra::practice {

// Runs the checks on the root element and the administrative data, and returns the languages the
// core data declares. check_administrative_data steps down from the root through single_child and
// hands the parts it reaches to one check per topic; these add what they find to the same
// Recorder. A part that is absent or repeated silences only the checks that need it. The languages
// flow the other way: check_languages collects them, and the caller passes them on to the rules on
// texts. LanguageSet keeps one bit per two-letter code, so repeats and undeclared languages are
// found by plain lookups.
std::optional<std::size_t> LanguageSet::slot(std::string_view code) {
    // Upper-case letters are refused, not folded: "DE" has no slot. The range tests also keep the
    // index below 26 * 26, past which the bitset would throw.
    if (code.size() != 2 || code[0] < 'a' || code[0] > 'z' || code[1] < 'a' || code[1] > 'z') return std::nullopt;
    // Codes are numbered 26 to a first letter: "aa" is 0, "de" is 3 * 26 + 4 = 82, and "zz" is
    // 675, the last bit.
    return static_cast<std::size_t>(code[0] - 'a') * 26 + static_cast<std::size_t>(code[1] - 'a');
}

bool LanguageSet::insert(std::string_view code) {
    auto at = slot(code);
    if (at) codes_.set(*at);
    // True for a code that was already in the set too, so whoever looks for repeats must ask
    // contains before inserting.
    return at.has_value();
}

bool LanguageSet::contains(std::string_view code) const {
    auto at = slot(code);
    return at && codes_.test(*at);
}

namespace {

// The namespace of every DCC release.
constexpr std::string_view DCC_NAMESPACE = "https://ptb.de/dcc";

// A single child element and its path.
struct Found {
    std::string path;
    // Points into the tree, which must outlive this; null when there is no single child.
    const Json* value = nullptr;
    explicit operator bool() const { return value != nullptr; }
};

// The path takes the key found in the tree rather than `name`, so findings name the element as the
// document writes it.
Found single_child(const Json& element, const std::string& path, std::string_view name) {
    Child found = child(element, name);
    const Json* value = single(found);
    if (!value) return {};
    return {path + "/" + std::string(found.key), value};
}

// ---- dates

struct DateAt {
    std::string path;
    // Kept as written, for the message of a finding.
    std::string text;
    std::chrono::year_month_day date;
};

// The date an element of the core data holds; nothing when it is missing,
// repeated, or not a readable date (the content checks report those).
std::optional<DateAt> date_in(const Json& core, const std::string& path, std::string_view name) {
    Found found = single_child(core, path, name);
    if (!found) return std::nullopt;
    auto text = element_text(*found.value);
    if (!text) return std::nullopt;
    try {
        // Time of day and offset are dropped here, so two moments on the same calendar day count
        // as equal in check_order.
        return DateAt{found.path, std::string(*text), read_iso_date(*text).date};
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// Records `rule` at the first date when it lies after the second.
void check_order(const std::optional<DateAt>& earlier, std::string_view earlier_name,
                 const std::optional<DateAt>& later, std::string_view later_name, RuleId rule, Recorder& findings) {
    // A missing date settles nothing and equal dates are in order: an end and an issue both on
    // 2024-05-31 pass, an issue on 2024-05-30 does not.
    if (!earlier || !later || earlier->date <= later->date) return;
    findings.add(rule, earlier->path,
                 std::string(earlier_name) + " " + shown_value(earlier->text) + " lies after " + std::string(later_name) +
                     " " + shown_value(later->text) + ".");
}

// The end date takes part in each of the three comparisons, so without a readable one none of them
// is made.
void check_dates(const Json& core, const std::string& path, Recorder& findings) {
    auto receipt = date_in(core, path, "receiptDate");
    auto begin = date_in(core, path, "beginPerformanceDate");
    auto end = date_in(core, path, "endPerformanceDate");
    auto issue = date_in(core, path, "issueDate");
    check_order(begin, "beginPerformanceDate", end, "endPerformanceDate", RuleId::dates, findings);
    check_order(end, "endPerformanceDate", issue, "issueDate", RuleId::dates, findings);
    check_order(receipt, "receiptDate", end, "endPerformanceDate", RuleId::receipt_date, findings);
}

// ---- languages

// Calls visit(code, path) for each language code the core data lists under
// `name`, in document order. Codes that are no ISO 639-1 codes are skipped.
template <class Visit>
void for_each_language(const Json& core, const std::string& path, std::string_view name, Visit visit) {
    Child found = child(core, name);
    if (!found) return;
    for_each_element(*found.value, [&](const Json& element, std::size_t index) {
        auto code = element_text(element);
        // Leaves only the callback, so the walk goes on; the index still counts the skipped
        // element and later paths stay right.
        if (!code || !is_iso639_1(*code)) return;
        visit(*code, child_path(path, found.key, index));
    });
}

DeclaredLanguages check_languages(const Json& core, const std::string& path, Recorder& findings) {
    DeclaredLanguages languages;
    // This pass must be complete before the mandatory languages are read, since they are looked up
    // in `used`.
    for_each_language(core, path, "usedLangCodeISO639_1", [&](std::string_view code, const std::string& at) {
        if (languages.used.contains(code))
            findings.add(RuleId::language_once, at,
                         "The language " + shown_value(code) + " is listed more than once among the used languages.");
        languages.used.insert(code);
    });
    // Holds every mandatory code seen, declared or not, so an undeclared one listed twice is
    // reported once as undeclared and once as repeated.
    LanguageSet mandatory;
    for_each_language(core, path, "mandatoryLangCodeISO639_1", [&](std::string_view code, const std::string& at) {
        if (mandatory.contains(code)) {
            findings.add(RuleId::language_once, at,
                         "The language " + shown_value(code) + " is listed more than once among the mandatory languages.");
            return;
        }
        mandatory.insert(code);
        if (languages.used.contains(code))
            languages.mandatory.emplace_back(code);
        else
            findings.add(RuleId::language_declared, at,
                         "The mandatory language " + shown_value(code) + " is not among the used languages.");
    });
    return languages;
}

// ---- release

// The release a schema location names in its folder, as the publisher's
// addresses do ("https://ptb.de/dcc/v3.3.0/dcc.xsd" names 3.3.0); nothing
// for a location that names none.
std::optional<std::string_view> release_in(std::string_view location) {
    auto file = location.rfind('/');
    // Without a slash, or with only a leading one, there is no folder; for 0 the `file - 1` below
    // would also wrap around.
    if (file == std::string_view::npos || file == 0) return std::nullopt;
    // With no earlier slash this is npos, and npos + 1 wraps to 0: "v3.3.0/dcc.xsd" still gives
    // the folder "v3.3.0".
    auto folder_start = location.rfind('/', file - 1);
    std::string_view folder = location.substr(folder_start + 1, file - folder_start - 1);
    if (folder.size() < 2 || folder.front() != 'v') return std::nullopt;
    std::string_view release = folder.substr(1);
    // "X.Y.Z" at its start, as every release name has.
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') ++at, ++digits;
        if (digits == 0) return std::nullopt;
        if (part < 2) {
            if (at >= release.size() || release[at] != '.') return std::nullopt;
            ++at;
        }
    }
    // Whatever follows the third number stays part of the release: "v3.3.0-rc.1" gives
    // "3.3.0-rc.1".
    return release;
}

void check_release(const Json& root, const std::string& path, Recorder& findings) {
    if (!root.is_object()) return;
    std::optional<std::string_view> version, locations;
    for (auto entry = root.begin(); entry != root.end(); ++entry) {
        const std::string& key = entry.key();
        if (key.front() != '@' || !entry.value().is_string()) continue;
        std::string_view name = local_name(std::string_view(key).substr(1));
        // The version must be the unprefixed attribute, while the schema location is matched by
        // local name under whichever prefix the document uses. Both views point into the tree's
        // strings.
        if (key == "@schemaVersion") version = entry.value().get_ref<const std::string&>();
        else if (name == "schemaLocation") locations = entry.value().get_ref<const std::string&>();
    }
    if (!version || !locations) return;
    // Namespaces and locations alternate; a last namespace without its
    // location is left alone.
    std::string_view namespace_uri, dcc_location;
    std::size_t index = 0;
    for_each_list_item(*locations, [&](std::string_view token) {
        // Even positions are namespaces, odd ones locations. The first location paired with the
        // DCC namespace wins; later pairs cannot replace it.
        if (index++ % 2 == 0)
            namespace_uri = token;
        else if (namespace_uri == DCC_NAMESPACE && dcc_location.empty())
            dcc_location = token;
    });
    if (dcc_location.empty()) return;
    auto release = release_in(dcc_location);
    // The two are compared as text, so "3.3" and "3.3.0" differ. A location that names no release
    // gives no finding.
    if (!release || *release == *version) return;
    findings.add(RuleId::release, path,
                 "schemaVersion " + shown_value(*version) + " differs from the release " + shown_value(*release) +
                     " of its schema location " + shown_value(dcc_location) + ".");
}

// ---- main signer

bool is_true(std::string_view text) { return text == "true" || text == "1"; }

void check_main_signer(const Json& administrative, const std::string& path, Recorder& findings) {
    Found persons = single_child(administrative, path, "respPersons");
    if (!persons) return;
    Child each = child(*persons.value, "respPerson");
    // With no person listed there is nobody to mark, so nothing is reported.
    if (!each) return;
    bool signer = false;
    for_each_element(*each.value, [&](const Json& person, std::size_t) {
        const Json* main_signer = single(child(person, "mainSigner"));
        auto text = main_signer ? element_text(*main_signer) : std::nullopt;
        // One marked person is enough, and a later unmarked one does not undo it.
        signer = signer || (text && is_true(*text));
    });
    if (!signer) findings.add(RuleId::main_signer, persons.path, "No responsible person is marked as main signer.");
}

}  // namespace

DeclaredLanguages check_administrative_data(const Json& tree, Recorder& findings) {
    // The tree must be an object with exactly one entry, the root element, whose key starts every
    // path below.
    if (!tree.is_object() || tree.size() != 1) return {};
    const std::string path = "/" + tree.begin().key();
    const Json& root = tree.begin().value();
    // Needs the root alone, so it runs before the steps down that may return early.
    check_release(root, path, findings);
    Found administrative = single_child(root, path, "administrativeData");
    if (!administrative) return {};
    DeclaredLanguages languages;
    // Without core data the languages stay empty, but the main signer is still checked below.
    if (Found core = single_child(*administrative.value, administrative.path, "coreData")) {
        check_dates(*core.value, core.path, findings);
        languages = check_languages(*core.value, core.path, findings);
    }
    check_main_signer(*administrative.value, administrative.path, findings);
    return languages;
}

}  // namespace calyra::practice
