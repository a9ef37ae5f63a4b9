/*
 * Supplies the practice rules with a recorder of findings and with tolerant readers of tree and
 * text. A rule typically finds an element by its local name, takes its text, reads that as a
 * number or a list, and reports a problem under the element's path. The recorder files each
 * finding under its rule and hands them all over at the end. Readers answer unusable input with an
 * empty result instead of throwing, and the views and pointers they return refer to the caller's
 * tree or text, which must outlive them.
 */
#include "calyra/practice_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "calyra/content_validation.h"
#include "calyra/practice_rules.h"
#include "support/utf8.h"

namespace calyra::practice {

namespace {

// Compares ASCII codes directly, so neither the locale nor a negative char value matters.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is a decimal in the lexical form of xs:double: an optional
// sign, digits with at most one point (at least one digit), and an optional
// exponent.
bool is_decimal_form(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    }
    // Digits on either side of the point count together: "1." and ".5" pass, a lone "." or "+"
    // does not.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    // Anything left over, as the "x" in "1.5x", makes the form invalid.
    return at == text.size();
}

// Whether a decimal of that form, too far from 1 for a double, is huge
// rather than tiny: where its first significant digit stands, counted in
// powers of ten, plus its exponent.
bool is_huge(std::string_view text) {
    // Relies on is_decimal_form having accepted the text: it is not empty, and an exponent mark is
    // followed by at least one digit.
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    std::size_t exponent_at = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = text.substr(exponent_at + 1);
        bool negative = digits.front() == '-';
        if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
        // The cap keeps an exponent of any length from overflowing: at most ten times 10^12 plus 9
        // is computed before it is cut back.
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    // Without a point, the mantissa ends where the point would stand.
    std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    // For "12.5" the point is at 2 and the first digit at 0, which gives 2; for "0.05" they are at
    // 1 and 3, which gives -1. So "0.05e400" comes to 399, huge, and "12.5e-400" to -398, tiny.
    long long order = first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point) + 1;
    return order + exponent > 0;
}

}  // namespace

void Recorder::add(RuleId rule, std::string_view path, std::string reason) {
    add(rule, path, std::move(reason), position_of(path));
}

void Recorder::add(RuleId rule, std::string_view path, std::string reason, std::optional<xml::TextPosition> position) {
    // One index selects both the table entry and the list of findings, which is what puts the
    // result of take() in table order.
    const auto index = static_cast<std::size_t>(rule);
    const PracticeRule& entry = practice_rules()[index];
    Finding finding = make_finding(FindingKind::practice, entry.severity, std::string(entry.id), shown_path(path),
                                   std::move(reason));
    if (position) {
        finding.line = position->line;
        finding.column = position->column;
    }
    findings_[index].push_back(std::move(finding));
}

std::optional<xml::TextPosition> Recorder::position_of(std::string_view path) const {
    if (path.size() > MAX_SHOWN_PATH) return std::nullopt;
    return positions_.find(path);
}

// Moves the findings out, so call it once, after the last add.
std::vector<Finding> Recorder::take() {
    std::vector<Finding> all;
    for (auto& findings : findings_)
        for (auto& finding : findings) all.push_back(std::move(finding));
    return all;
}

std::string shown_value(std::string_view value) {
    constexpr std::size_t max_shown = 80;
    if (value.size() <= max_shown) return "'" + std::string(value) + "'";
    // The limit counts bytes, so it may fall inside a character. With a two-byte character at 79
    // and 80, value[80] is a continuation byte and the cut moves back to 79, leaving that
    // character out whole.
    std::size_t cut = max_shown;
    while (utf8::is_continuation(value[cut])) --cut;
    return "'" + std::string(value.substr(0, cut)) + "\u2026'";
}

// An attribute's "@" is lost along with its prefix, so test is_element_key on the full key first,
// as child() does.
std::string_view local_name(std::string_view key) {
    auto colon = key.rfind(':');
    return colon == std::string_view::npos ? key : key.substr(colon + 1);
}

bool is_element_key(std::string_view key) { return !key.empty() && key.front() != '@' && key.front() != '#'; }

std::optional<std::string_view> element_text(const Json& value) {
    if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
    if (value.is_null()) return std::string_view();
    if (!value.is_object()) return std::nullopt;
    std::string_view text;
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        // One child element is enough to give up, even if character data was already found.
        if (is_element_key(entry.key())) return std::nullopt;
        if (entry.key().front() == '#' && entry.value().is_string())
            text = entry.value().get_ref<const std::string&>();
    }
    return text;
}

// Prefixes are ignored, so equal local names under different prefixes both match and the first in
// document order wins.
Child child(const Json& element, std::string_view name) {
    if (!element.is_object()) return {};
    for (auto entry = element.begin(); entry != element.end(); ++entry)
        if (is_element_key(entry.key()) && local_name(entry.key()) == name) return {entry.key(), &entry.value()};
    return {};
}

const Json* single(const Child& found) { return found && !found.value->is_array() ? found.value : nullptr; }

// The old length is stored before anything is appended: "/a" with key "dcc:b" and index 2 becomes
// "/a/dcc:b[2]" and is later cut back to 2 characters. Guards on one string must therefore end in
// reverse order of their creation.
PathGuard::PathGuard(std::string& path, std::string_view key, std::size_t index) : path_(path), size_(path.size()) {
    path_.append("/").append(key);
    if (index == NO_INDEX) return;
    // Enough for the 20 digits of the largest 64-bit index.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    path_.append("[").append(digits, end).append("]");
}

// Must spell paths exactly as PathGuard does, index included.
std::string child_path(const std::string& path, std::string_view key, std::size_t index) {
    std::string result = path + "/" + std::string(key);
    if (index != NO_INDEX) result += "[" + std::to_string(index) + "]";
    return result;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t count_list_items(std::string_view text) {
    std::size_t count = 0;
    for_each_list_item(text, [&](std::string_view) { ++count; });
    return count;
}

std::optional<double> read_double(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    if (text == "INF" || text == "+INF") return HUGE_VAL;
    if (text == "-INF") return -HUGE_VAL;
    if (text == "NaN") return std::nan("");
    // Has to come before std::from_chars, which would also accept spellings such as "inf" or "nan"
    // in any case.
    if (!is_decimal_form(text)) return std::nullopt;
    // std::from_chars takes a leading minus but no plus.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Beyond the range of doubles: a huge magnitude is an infinity, a tiny
    // one zero, each with its sign.
    if (error == std::errc::result_out_of_range) {
        // The value is left unset on a range error, so sign and size are read from the text:
        // "-1e400" gives minus infinity, "-1e-400" negative zero.
        bool negative = text.front() == '-';
        return is_huge(text) ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    }
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace calyra::practice
