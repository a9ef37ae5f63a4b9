#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/certificate_node.h"

namespace calyra::render {

// One <dcc:content> text and the language it declares ("" for none).
struct LanguageText {
    std::string_view text;
    std::string_view lang;
};

// Picks the texts of a multilingual element (<dcc:name>, <dcc:description>)
// in the languages asked for, in order: the first language that any of its
// contents declares wins, and all contents in it are kept (a certificate may
// split a text into several); without such a language, the contents that
// declare none, else those of the first content's language.
class LanguageChoice {
public:
    explicit LanguageChoice(std::vector<std::string> order) : order_(std::move(order)) {}

    // The languages in the order they are tried.
    const std::vector<std::string>& order() const { return order_; }
    std::vector<LanguageText> pick(const CertificateNode& element) const;

private:
    std::vector<std::string> order_;
};

// The language order for a certificate: `wanted` (if not empty), then its
// mandatory languages, then its used languages, each once.
std::vector<std::string> language_order(std::string_view wanted, const CertificateNode& core_data);

// Whether `code` may stand in a lang attribute of the page: letters, digits
// and "-", at most 35 characters, starting with a letter.
bool is_language_tag(std::string_view code);

}  // namespace calyra::render
