/*
 * Matches the texts of an element against an ordered list of language codes, and builds such a
 * list from a wish and the certificate's own codes. Both sides go through one comparison that
 * ignores case.
 */
#include "render/language_choice.h"

#include <algorithm>
#include <cctype>

#include "render/html_text.h"

namespace calyra::render {

namespace {

// Whole codes are compared: "de" matches "DE" but not "de-CH". The casts matter because
// std::tolower is undefined for negative char values.
bool same_language(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<LanguageText> in_language(const std::vector<LanguageText>& texts, std::string_view lang) {
    std::vector<LanguageText> found;
    for (const auto& text : texts)
        if (same_language(text.lang, lang)) found.push_back(text);
    return found;
}

// The first spelling stays: after "de", a later "DE" adds nothing.
void add_once(std::vector<std::string>& order, std::string_view code) {
    const std::string_view lang = trimmed(code);
    if (lang.empty()) return;
    if (std::none_of(order.begin(), order.end(), [&](const std::string& known) { return same_language(known, lang); }))
        order.emplace_back(lang);
}

}  // namespace

std::vector<LanguageText> LanguageChoice::pick(const CertificateNode& element) const {
    std::vector<LanguageText> all;
    for (const auto& content : element.dcc("content")) all.push_back({trimmed(content.text()), trimmed(content.attribute("lang"))});
    // The last fallback reads all.front(), so an empty list has to leave here.
    if (all.empty()) return all;
    for (const auto& lang : order_)
        if (auto found = in_language(all, lang); !found.empty()) return found;
    if (auto neutral = in_language(all, ""); !neutral.empty()) return neutral;
    // Reached only when each content declares a language and none is in the order. Contents in fr,
    // es, fr then give both fr texts, never an empty result.
    return in_language(all, all.front().lang);
}

std::vector<std::string> language_order(std::string_view wanted, const CertificateNode& core_data) {
    std::vector<std::string> order;
    add_once(order, wanted);
    for (const auto& code : core_data.dcc("mandatoryLangCodeISO639_1")) add_once(order, code.text());
    for (const auto& code : core_data.dcc("usedLangCodeISO639_1")) add_once(order, code.text());
    return order;
}

// The emptiness test must precede code[0]. "de-CH" passes, "de_CH" fails on the underscore.
bool is_language_tag(std::string_view code) {
    if (code.empty() || code.size() > 35 || !std::isalpha(static_cast<unsigned char>(code[0]))) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

}  // namespace calyra::render
