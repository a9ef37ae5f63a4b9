#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/certificate_node.h"
#include "render/embedded_files.h"
#include "render/language_choice.h"
#include "render/unit_label.h"
#include "xml/element_positions.h"

namespace calyra::render {

// What every part of a page being written shares: how to find elements and
// pick texts, the unit labels made so far, the anchors placed on elements
// (for findings to link to) and the files met on the way.
class PageContext {
public:
    PageContext(Prefixes prefixes, LanguageChoice language, const xml::ElementPositions& positions);

    const Prefixes& prefixes() const { return prefixes_; }
    // The language of the page itself ("" when none can be named).
    const std::string& page_language() const { return page_language_; }
    UnitLabels& units() { return units_; }

    // ` id="at-LINE-COLUMN"` naming where the element starts, remembered for
    // links to it; "" when its place is unknown.
    std::string id_attribute(const CertificateNode& element);
    // The id that stands at or before a place in the document, "" when none
    // does. Only valid once the whole page is written.
    std::string anchor_before(std::size_t line, std::size_t column);

    // The picked texts of a <dcc:name>-like element as inline markup,
    // joined with "; ", marked with their language where it is not the
    // page's; `fallback` (escaped) when it has none.
    std::string text_html(const std::optional<CertificateNode>& element, std::string_view fallback = "");
    // The same as plain text, for plot labels.
    std::string plain_text(const std::optional<CertificateNode>& element, std::string_view fallback = "");

    // A rich text (<dcc:description>, <dcc:declaration>): its name, its
    // picked texts as paragraphs, its files and formulas.
    void rich_html(std::string& out, const std::optional<CertificateNode>& element);
    // A formula: its LaTeX text as code (MathML is named, not shown).
    void formula_html(std::string& out, const CertificateNode& formula);
    // One embedded file: listed here and kept for extraction.
    void file_html(std::string& out, const CertificateNode& byte_data);
    // A contact: name, e-mail, phone, address lines.
    void contact_html(std::string& out, const std::optional<CertificateNode>& contact);

    // Texts made while writing whose views must outlive the element.
    std::string_view keep(std::string text) { return kept_.emplace_back(std::move(text)); }

    std::vector<EmbeddedFile> take_files() { return std::move(files_); }

private:
    std::string language_span(std::string_view lang, std::string content);

    Prefixes prefixes_;
    LanguageChoice language_;
    std::string page_language_;
    UnitLabels units_;
    const xml::ElementPositions& positions_;
    std::vector<std::pair<xml::TextPosition, std::string>> anchors_;
    bool anchors_sorted_ = false;
    std::vector<EmbeddedFile> files_;
    std::deque<std::string> kept_;
    int open_files_ = 0;  // files being written inside the descriptions of files
};

// Files described by texts that hold files are shown this deep; deeper ones
// are named, not shown, so that the page's writing keeps a bounded stack.
inline constexpr int MAX_FILE_NESTING = 8;

// `text` as it stands in the page; line breaks kept by the page's style.
void append_text(std::string& out, std::string_view text);

}  // namespace calyra::render
