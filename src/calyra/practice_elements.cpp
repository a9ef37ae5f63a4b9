// Good-practice rules on every element: one walk over the document.

#include <array>
#include <cmath>

#include "calyra/iso_codes.h"
#include "calyra/practice_checks.h"

namespace calyra::practice {

namespace {

using namespace std::string_view_literals;

// Lists of a list quantity that hold one item for all values or one per
// value: units, time stamps, significant digits, the second part of complex
// values.
constexpr std::array PER_VALUE_LISTS{"unitXMLList"sv,           "unitPhaseXMLList"sv,     "dateTimeXMLList"sv,
                                     "significantDigitXMLList"sv, "valueImagXMLList"sv, "valuePhaseXMLList"sv};

// Statements of univariate uncertainty of a list quantity, and what they
// hold (directly or one level down).
constexpr std::array UNCERTAINTY_STATEMENTS{"measurementUncertaintyUnivariateXMLList"sv, "standardMUXMLList"sv,
                                            "expandedMUXMLList"sv,         "coverageIntervalMUXMLList"sv,
                                            "expandedUncXMLList"sv,        "coverageIntervalXMLList"sv};
// Consulted only inside an uncertainty statement; directly under the list quantity PER_VALUE_LISTS
// applies instead (see check_lists_of).
constexpr std::array UNCERTAINTY_LISTS{"valueStandardMUXMLList"sv, "valueExpandedMUXMLList"sv, "uncertaintyXMLList"sv,
                                       "standardUncXMLList"sv,     "intervalMinXMLList"sv,     "intervalMaxXMLList"sv,
                                       "coverageFactorXMLList"sv,  "coverageProbabilityXMLList"sv};

// The values of a list quantity: real ones, or the first part of complex ones.
constexpr std::array VALUE_LISTS{"valueXMLList"sv, "valueRealXMLList"sv, "valueMagnitudeXMLList"sv};

// Uncertainties, expanded or standard, that cannot be negative.
constexpr std::array UNCERTAINTY_VALUES{"uncertainty"sv,        "uncertaintyXMLList"sv,    "valueExpandedMU"sv,
                                        "valueExpandedMUXMLList"sv, "valueStandardMU"sv, "valueStandardMUXMLList"sv,
                                        "standardUnc"sv,        "standardUncXMLList"sv};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    for (auto candidate : names)
        if (name == candidate) return true;
    return false;
}

bool is_list_name(std::string_view name) { return name.ends_with("XMLList"); }

// Whether the items of a list (trimmed already) are separated otherwise
// than by single spaces.
bool spaced_inside(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A tab or line break counts even when alone, a space only when another follows: "1 2"
        // passes, "1  2" does not. The bound on i + 1 keeps the look ahead inside the text.
        if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && i + 1 < text.size() && text[i + 1] == ' '))
            return true;
    }
    return false;
}

// Where an element stands on the way from a measurement result down to the
// quantities of its results (results, result, data, lists), for the rule
// on used methods; `methods_declared` tells whether something on that way
// declares used methods.
enum class ResultPlace { elsewhere, measurement_result, results, result, result_data };

// Passed down by value, so what one branch of the document declares never reaches its siblings.
struct Context {
    ResultPlace place = ResultPlace::elsewhere;
    bool methods_declared = false;
};

bool declares_methods(const Json& element) {
    Child methods = child(element, "usedMethods");
    // Only a usedMethods with content of its own, an object in the tree, counts as a declaration.
    return methods && methods.value->is_object();
}

// The first value of a number list, or the number, that fails `fits`:
// its text and its place in the list (from 1).
struct Misfit {
    // A view into the text that was searched, valid only as long as that text.
    std::string_view item;
    std::size_t index;
};

template <class Fits>
std::optional<Misfit> first_misfit(std::string_view text, Fits fits) {
    std::optional<Misfit> found;
    std::size_t index = 0;
    for_each_list_item(text, [&](std::string_view item) {
        // Counted before any test, so items that are skipped still take a number.
        ++index;
        // The callback cannot stop the walk over the list, so items after the first misfit are
        // passed over here.
        if (found) return;
        auto number = read_double(item);
        // Items that are no numbers are left alone. NaN needs its own test because each comparison
        // with it is false and it would count as a misfit. For "0.5 -1 -2" and a bound of 0 the
        // result is "-1" at place 2.
        if (number && !std::isnan(*number) && !fits(*number)) found = Misfit{item, index};
    });
    return found;
}

// How many values one alternative of a hybrid quantity holds; nothing for
// what cannot be counted.
std::optional<std::size_t> alternative_length(std::string_view name, const Json& alternative) {
    if (name == "real" || name == "complex" || name == "constant") return 1;
    auto count_children = [&](std::string_view child_name) -> std::optional<std::size_t> {
        Child items = child(alternative, child_name);
        if (!items) return std::nullopt;
        // Repeated elements stand in the tree as an array, a lone one as its bare value, which
        // counts as 1.
        return items.value->is_array() ? items.value->size() : 1;
    };
    if (name == "realList") return count_children("real");
    if (name == "complexList") return count_children("complex");
    if (name == "realListXMLList" || name == "complexListXMLList") {
        // The first value list with readable text decides: a realListXMLList whose valueXMLList is
        // "1 2 3" holds 3 values.
        for (auto value_list : VALUE_LISTS) {
            const Json* values = single(child(alternative, value_list));
            auto text = values ? element_text(*values) : std::nullopt;
            if (text) return count_list_items(*text);
        }
    }
    return std::nullopt;
}

// Walks the document depth first and applies the rules to each element it passes. For each one,
// visit checks its text, lets enter work out the context of its children, checks its structure and
// then descends. The shared path_ names the element at hand: PathGuard extends it for the length
// of a scope, and the checks read it when they report, so they must run while the guard is alive.
// The languages, the white ends and the recorder are borrowed and must outlive the walk.
class ElementWalk {
public:
    ElementWalk(const DeclaredLanguages& languages, const ListsWithWhiteEnds& white_ends, Recorder& findings)
        : languages_(languages), white_ends_(white_ends), findings_(findings) {}

    void run(const Json& tree) {
        // The tree itself is no element; its entry is the root, which starts outside any
        // measurement result.
        if (tree.is_object()) visit_children(tree, Context{});
    }

private:
    void visit_children(const Json& element, Context context) {
        for (auto entry = element.begin(); entry != element.end(); ++entry) {
            const std::string& key = entry.key();
            if (key == "@lang") {
                // The attribute gets its own step in the path, so the finding points at it and not
                // at its element.
                PathGuard at(path_, key);
                check_lang_attribute(entry.value());
            }
            // From here on attributes and other entries that are no elements are skipped.
            if (!is_element_key(key)) continue;
            const std::string_view name = local_name(key);
            for_each_element(entry.value(), [&](const Json& value, std::size_t index) {
                PathGuard at(path_, key, index);
                visit(key, name, value, context);
            });
        }
    }

    void visit(std::string_view key, std::string_view name, const Json& value, Context context) {
        // Comes before the test for an object, because elements of plain text are not objects and
        // would miss the rules on text.
        if (auto text = element_text(value)) check_text(key, name, *text);
        if (!value.is_object()) return;
        // Not just a lookup: enter also reports result quantities without used methods, so it must
        // be called once per element.
        Context inner = enter(name, value, context);
        // Applies to a comment element itself as well; only what lies inside it is passed over.
        check_structure(name, value);
        // Free-text comments may hold anything; their content is not data.
        if (key.find("comment") == std::string_view::npos) visit_children(value, inner);
    }

    // ---- rules on simple content

    void check_text(std::string_view key, std::string_view name, std::string_view text) {
        if (name == "countryCodeISO3166_1" || name == "countryCode") {
            if (!is_iso3166_alpha2(text))
                findings_.add(RuleId::country_code, path_,
                              shown_value(text) + " is not an assigned ISO 3166-1 alpha-2 country code.");
        } else if (name == "usedLangCodeISO639_1" || name == "mandatoryLangCodeISO639_1") {
            check_language_code(text);
        } else if (is_list_name(name) && !text.empty()) {
            // Takes the key and not the local name, since the lists with white ends are known by
            // their qualified names.
            check_list_spacing(key, text);
        }
        // Stands outside the chain above because an uncertainty list is subject to both the
        // spacing rule and the rule on its values.
        check_uncertainty_value(name, text);
    }

    void check_list_spacing(std::string_view key, std::string_view text) {
        // Spacing inside the list is tested first, and the ends only when it is in order, so a
        // list gets at most one spacing finding.
        if (spaced_inside(text)) {
            findings_.add(RuleId::list_spacing, path_, "The list items are not separated by single spaces.");
        } else if (!white_ends_.empty() && white_ends_.has_name(key)) {
            // Only then is the list's place worth looking up.
            auto place = findings_.position_of(path_);
            // The name only says that some list so called has white ends; the position tells
            // whether it is this one. The place is handed to the finding, as it is known already.
            if (white_ends_.at(place))
                findings_.add(RuleId::list_spacing, path_, "The list starts or ends with white space.", place);
        }
    }

    void check_language_code(std::string_view code) {
        if (!is_iso639_1(code))
            findings_.add(RuleId::language_code, path_, shown_value(code) + " is not an ISO 639-1 language code.");
    }

    void check_lang_attribute(const Json& value) {
        if (!value.is_string()) return;
        const std::string& code = value.get_ref<const std::string&>();
        // A code that is no language code is reported as that alone, not as undeclared too.
        if (!is_iso639_1(code))
            check_language_code(code);
        else if (!languages_.used.contains(code))
            findings_.add(RuleId::language_declared, path_,
                          "The language " + shown_value(code) + " is not among the used languages.");
    }

    void check_uncertainty_value(std::string_view name, std::string_view text) {
        // Does nothing without a misfit, so each rule below can pass the result of first_misfit
        // straight on.
        auto report = [&](const std::optional<Misfit>& misfit, std::string_view what, std::string_view why) {
            if (!misfit) return;
            // The place in the list is named only for lists; for a single number it would always
            // be 1.
            std::string item = is_list_name(name) ? " (item " + std::to_string(misfit->index) + " of the list)" : "";
            findings_.add(RuleId::uncertainty, path_,
                          std::string(what) + " " + shown_value(misfit->item) + item + " " + std::string(why) + ".");
        };
        // The bounds differ: a factor of 0 is a misfit, a probability may be exactly 1, and an
        // uncertainty may be 0. A probability list "0.95 95" is reported for item 2.
        if (name == "coverageFactor" || name == "coverageFactorXMLList")
            report(first_misfit(text, [](double k) { return k > 0; }), "The coverage factor", "is not greater than 0");
        else if (name == "coverageProbability" || name == "coverageProbabilityXMLList")
            report(first_misfit(text, [](double p) { return p > 0 && p <= 1; }), "The coverage probability",
                   "lies outside (0, 1]");
        else if (is_one_of(name, UNCERTAINTY_VALUES))
            report(first_misfit(text, [](double u) { return u >= 0; }), "The uncertainty", "is negative");
    }

    // ---- rules on elements with children

    // The context of the children of an element.
    Context enter(std::string_view name, const Json& element, Context context) {
        // Starts afresh: whatever was inherited is dropped, and only methods declared here count
        // for the measurement results below.
        if (name == "measurementResults") return {ResultPlace::elsewhere, declares_methods(element)};
        // Accepted at any place in the document, and begins the way that the steps below follow
        // one level at a time.
        if (name == "measurementResult")
            return {ResultPlace::measurement_result, context.methods_declared || declares_methods(element)};
        const ResultPlace place = context.place;
        // Counts only directly below a measurement result; an element of this name elsewhere falls
        // through to the default at the end.
        if (name == "results" && place == ResultPlace::measurement_result)
            return {ResultPlace::results, context.methods_declared};
        if (name == "result" && place == ResultPlace::results) return {ResultPlace::result, context.methods_declared};
        if (name == "data" && place == ResultPlace::result)
            return {ResultPlace::result_data, context.methods_declared};
        // Stays at the same place, so lists may be nested to any depth, and each may declare
        // methods for all that lies below it.
        if (name == "list" && place == ResultPlace::result_data)
            return {ResultPlace::result_data, context.methods_declared || declares_methods(element)};
        // On the way measurementResult, results, result, data, list, quantity, a declaration at
        // the measurement result, its parent or a list is enough, and so is one in the quantity
        // itself.
        if (name == "quantity" && place == ResultPlace::result_data && !context.methods_declared &&
            !declares_methods(element))
            findings_.add(RuleId::methods, path_,
                          "The result quantity declares no used methods, and neither do its lists nor its "
                          "measurement result.");
        // Any other element ends the way and forgets the declared methods. Children of a quantity
        // get this context too, so quantities nested in it are not reported again.
        return {};
    }

    // The children the rules on structure look at, found in one pass over
    // an element's entries (single ones only, but for the contents).
    struct RuleChildren {
        // May be an array, as a text usually has one content per language.
        const Json* contents = nullptr;
        // Slot i belongs to VALUE_LISTS[i]; null when that list is missing or repeated.
        std::array<const Json*, VALUE_LISTS.size()> value_lists{};
        const Json* interval_min = nullptr;
        const Json* interval_max = nullptr;
    };

    static RuleChildren children_of(const Json& element) {
        RuleChildren found;
        for (auto entry = element.begin(); entry != element.end(); ++entry) {
            if (!is_element_key(entry.key())) continue;
            const std::string_view name = local_name(entry.key());
            // A repeated child becomes null and is treated like a missing one, since the rules
            // could not tell which is meant.
            const Json* value = entry.value().is_array() ? nullptr : &entry.value();
            if (name == "content") {
                if (!found.contents) found.contents = &entry.value();
            } else if (name == "intervalMin" || name == "intervalMinXMLList") {
                found.interval_min = value;
            } else if (name == "intervalMax" || name == "intervalMaxXMLList") {
                found.interval_max = value;
            } else {
                // Filing by position in VALUE_LISTS keeps the order of preference whatever order
                // the document has.
                for (std::size_t i = 0; i < VALUE_LISTS.size(); ++i)
                    if (name == VALUE_LISTS[i]) found.value_lists[i] = value;
            }
        }
        return found;
    }

    // Runs on every element that is an object; which rules apply follows mostly from the children
    // present, not from the name.
    void check_structure(std::string_view name, const Json& element) {
        const RuleChildren children = children_of(element);
        if (children.contents) check_mandatory_languages(*children.contents);
        check_list_lengths(element, children);
        if (name == "hybrid") check_hybrid(element);
        if (children.interval_min && children.interval_max)
            check_interval(*children.interval_min, *children.interval_max);
    }

    void check_mandatory_languages(const Json& contents) {
        if (languages_.mandatory.empty()) return;
        LanguageSet present;
        bool neutral = false;
        // A content that is plain text has no attributes and counts as neutral. One whose language
        // is not two lower-case letters is refused by the set, yet is not neutral either, so it
        // stands for no language.
        for_each_element(contents, [&](const Json& content, std::size_t) {
            auto lang = content.is_object() ? content.find("@lang") : content.end();
            if (lang != content.end() && lang->is_string())
                present.insert(lang->get_ref<const std::string&>());
            else
                neutral = true;
        });
        // A content without a language (a name, a number) reads the same in every language.
        if (neutral) return;
        // One finding per text, naming a few of the languages it lacks: a
        // certificate declaring every language cannot multiply its texts.
        constexpr std::size_t max_named = 3;
        // Views into the declared languages, which outlive the walk.
        std::vector<std::string_view> missing;
        std::size_t more = 0;
        for (const auto& language : languages_.mandatory) {
            if (present.contains(language)) continue;
            if (missing.size() < max_named)
                missing.push_back(language);
            else
                ++more;
        }
        if (missing.empty()) return;
        std::string named;
        // Two missing languages are joined by "and", three as "a, b and c". With five, the loop
        // writes "a, b, c" and the line after it adds "and 2 more", so there is only one "and".
        for (std::size_t i = 0; i < missing.size(); ++i)
            named += (i == 0 ? "" : (i + 1 == missing.size() && more == 0 ? " and " : ", ")) + shown_value(missing[i]);
        if (more > 0) named += " and " + std::to_string(more) + " more";
        findings_.add(RuleId::mandatory_language, path_,
                      std::string("The text has no content in the mandatory language") +
                          (missing.size() > 1 ? "s " : " ") + named + ".");
    }

    // A list quantity: its lists hold one item, or one per value.
    void check_list_lengths(const Json& element, const RuleChildren& children) {
        std::optional<std::size_t> values;
        // The first value list with readable text sets the number of values; later ones are not
        // asked.
        for (const Json* found : children.value_lists) {
            auto text = found ? element_text(*found) : std::nullopt;
            if (text) {
                values = count_list_items(*text);
                break;
            }
        }
        // Without values there is nothing to measure the other lists against, so they go
        // unchecked.
        if (values) check_lists_of(element, *values, 0);
    }

    // The lists of `element` (a list quantity, or one of its uncertainty
    // statements at `depth` 1 or 2).
    void check_lists_of(const Json& element, std::size_t values, int depth) {
        for (auto entry = element.begin(); entry != element.end(); ++entry) {
            const std::string& key = entry.key();
            if (!is_element_key(key)) continue;
            const std::string_view name = local_name(key);
            // The same name can be judged differently by depth: units and time stamps count only
            // beside the values, uncertainties only inside a statement.
            const bool per_value = depth == 0 ? is_one_of(name, PER_VALUE_LISTS) : is_one_of(name, UNCERTAINTY_LISTS);
            // Statements are entered from depth 0 and 1 only, so the recursion ends at depth 2.
            // That suffices for measurementUncertaintyUnivariateXMLList, then expandedMUXMLList,
            // then valueExpandedMUXMLList.
            const bool statement = depth < 2 && is_one_of(name, UNCERTAINTY_STATEMENTS);
            if (!per_value && !statement) continue;
            for_each_element(entry.value(), [&](const Json& value, std::size_t index) {
                // The walk still stands at the list quantity here; the guard lengthens the path so
                // that a finding names the inner list.
                PathGuard at(path_, key, index);
                if (statement && value.is_object()) check_lists_of(value, values, depth + 1);
                if (per_value) check_list_length(value, values);
            });
        }
    }

    void check_list_length(const Json& list, std::size_t values) {
        auto text = element_text(list);
        if (!text) return;
        std::size_t items = count_list_items(*text);
        // A single item holds for all values. With 5 values, lists of 1 and 5 items pass and one
        // of 3 is reported.
        if (items == 1 || items == values) return;
        findings_.add(RuleId::list_lengths, path_,
                      "The list holds " + std::to_string(items) + " items for " + std::to_string(values) +
                          " values: it must hold 1 or " + std::to_string(values) + ".");
    }

    void check_hybrid(const Json& hybrid) {
        std::optional<std::size_t> first;
        std::optional<std::size_t> differing;
        // Stops at the first difference, so a hybrid quantity gets at most one finding.
        for (auto entry = hybrid.begin(); entry != hybrid.end() && !differing; ++entry) {
            if (!is_element_key(entry.key())) continue;
            const std::string_view name = local_name(entry.key());
            for_each_element(entry.value(), [&](const Json& alternative, std::size_t) {
                auto length = alternative_length(name, alternative);
                // Alternatives that cannot be counted are left out of the comparison. The second
                // test covers the remaining elements under the same key, where the loop condition
                // is not asked.
                if (!length || differing) return;
                // The first countable alternative is the measure for the rest: lengths 3, 3 and 5
                // are reported as 3 and 5.
                if (!first) first = length;
                else if (*length != *first) differing = length;
            });
        }
        if (differing)
            findings_.add(RuleId::list_lengths, path_,
                          "The alternatives of the hybrid quantity hold different numbers of values: " +
                              std::to_string(*first) + " and " + std::to_string(*differing) + ".");
    }

    // A coverage interval: its lower end may not lie above its upper end.
    void check_interval(const Json& minimum, const Json& maximum) {
        // A single number is read as a list of one item, so intervalMin and intervalMinXMLList
        // share the code below.
        auto lower = element_text(minimum), upper = element_text(maximum);
        if (!lower || !upper) return;
        std::vector<std::string_view> lows, highs;
        for_each_list_item(*lower, [&](std::string_view item) { lows.push_back(item); });
        for_each_list_item(*upper, [&](std::string_view item) { highs.push_back(item); });
        // Pairs item by item, one end standing for all when it is alone.
        const std::size_t pairs = std::max(lows.size(), highs.size());
        // Ends of 1 and 4 items make 4 pairs, with the lone one used each time. Ends of 2 and 3
        // items cannot be paired, so nothing is compared.
        if (lows.empty() || highs.empty() || (lows.size() != highs.size() && lows.size() != 1 && highs.size() != 1))
            return;
        for (std::size_t i = 0; i < pairs; ++i) {
            std::string_view low = lows[lows.size() == 1 ? 0 : i], high = highs[highs.size() == 1 ? 0 : i];
            auto low_value = read_double(low), high_value = read_double(high);
            // Equal ends pass. A pair with an unreadable end is skipped, and so is one with NaN,
            // for which the comparison is false.
            if (!low_value || !high_value || !(*low_value > *high_value)) continue;
            findings_.add(RuleId::uncertainty, path_,
                          "The coverage interval's lower end " + shown_value(low) + " lies above its upper end " +
                              shown_value(high) + ".");
            // Only the first pair in the wrong order is reported.
            return;
        }
    }

    const DeclaredLanguages& languages_;
    const ListsWithWhiteEnds& white_ends_;
    Recorder& findings_;
    // Empty at the start; grows and shrinks with the guards as the walk goes down and up.
    std::string path_;
};

}  // namespace

void check_elements(const Json& tree, const DeclaredLanguages& languages, const ListsWithWhiteEnds& white_ends,
                    Recorder& findings) {
    // A new walk for each call, so no path or context carries over from one document to the next.
    ElementWalk(languages, white_ends, findings).run(tree);
}

}  // namespace calyra::practice
