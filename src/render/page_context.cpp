/*
 * Appends the recurring pieces of a page (texts, formulas, files, contacts) to the caller's string
 * and records on the way what is needed afterwards: the anchors placed and the files met. Texts go
 * through the language choice and are escaped before they become markup. rich_html and file_html
 * call each other, since a description can hold files with descriptions of their own; open_files_
 * bounds that recursion. Anchors can be looked up only after id_attribute has placed them.
 */
#include "render/page_context.h"

#include <algorithm>
#include <cstdio>

#include "render/html_text.h"

namespace calyra::render {

namespace {

// 1023 gives "1023 bytes", 1536 gives "1.5 KiB" and 3145728 gives "3.0 MiB".
std::string byte_count(std::size_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

}  // namespace

void append_text(std::string& out, std::string_view text) { append_escaped(out, text); }

PageContext::PageContext(Prefixes prefixes, LanguageChoice language, const xml::ElementPositions& positions)
    : prefixes_(std::move(prefixes)), language_(std::move(language)), positions_(positions) {
    // Only the first language is considered. If it is no valid tag the page language stays empty,
    // and language_span then marks each text that has a valid tag.
    if (!language_.order().empty() && is_language_tag(language_.order().front()))
        page_language_ = language_.order().front();
}

std::string PageContext::id_attribute(const CertificateNode& element) {
    const auto position = positions_.find(element.path());
    if (!position) return "";
    std::string id = "at-" + std::to_string(position->line) + "-" + std::to_string(position->column);
    anchors_.emplace_back(*position, id);
    // A new anchor may belong before earlier ones, so the next lookup has to sort again.
    anchors_sorted_ = false;
    return " id=\"" + id + "\"";
}

std::string PageContext::anchor_before(std::size_t line, std::size_t column) {
    if (!anchors_sorted_) {
        std::sort(anchors_.begin(), anchors_.end(), [](const auto& a, const auto& b) {
            return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
        });
        anchors_sorted_ = true;
    }
    // Finds the first anchor strictly after the place; the one before it is the answer. With
    // anchors at 3:1, 7:5 and 9:2, both 7:5 and 8:1 give at-7-5, while 2:9 has nothing before it
    // and gives "".
    auto after = std::upper_bound(anchors_.begin(), anchors_.end(), std::pair(line, column),
                                  [](const auto& place, const auto& anchor) {
                                      return place < std::pair(anchor.first.line, anchor.first.column);
                                  });
    if (after == anchors_.begin()) return "";
    return std::prev(after)->second;
}

// The content must already be escaped markup, as it is inserted unchanged. The language needs no
// escaping because is_language_tag admits no quote or angle bracket.
std::string PageContext::language_span(std::string_view lang, std::string content) {
    if (lang.empty() || lang == page_language_ || !is_language_tag(lang)) return content;
    return "<span lang=\"" + std::string(lang) + "\">" + content + "</span>";
}

std::string PageContext::text_html(const std::optional<CertificateNode>& element, std::string_view fallback) {
    std::string out;
    if (element) {
        for (const auto& text : language_.pick(*element)) {
            if (text.text.empty()) continue;
            if (!out.empty()) out += "; ";
            out += language_span(text.lang, escaped(text.text));
        }
    }
    // Also taken when the element exists but its picked texts are all blank.
    if (out.empty()) append_escaped(out, fallback);
    return out;
}

// Nothing is escaped here, so the result must be escaped before it goes into markup.
std::string PageContext::plain_text(const std::optional<CertificateNode>& element, std::string_view fallback) {
    std::string out;
    if (element) {
        for (const auto& text : language_.pick(*element)) {
            if (text.text.empty()) continue;
            if (!out.empty()) out += "; ";
            out += text.text;
        }
    }
    return out.empty() ? std::string(fallback) : out;
}

void PageContext::rich_html(std::string& out, const std::optional<CertificateNode>& element) {
    if (!element) return;
    if (auto name = element->first_dcc("name")) out += "<p class=\"rich-name\">" + text_html(name) + "</p>";
    for (const auto& text : language_.pick(*element)) {
        if (text.text.empty()) continue;
        out += "<p class=\"text\">" + language_span(text.lang, escaped(text.text)) + "</p>";
    }
    // Formulas and files follow all the paragraphs, wherever they stood among the texts in the
    // certificate.
    for (const auto& formula : element->dcc("formula")) formula_html(out, formula);
    for (const auto& file : element->dcc("file")) file_html(out, file);
}

void PageContext::formula_html(std::string& out, const CertificateNode& formula) {
    out += "<p class=\"formula\"" + id_attribute(formula) + "><code>";
    if (auto latex = formula.first_dcc("latex"))
        append_escaped(out, latex->text());
    else
        out += "(MathML formula, not shown)";
    out += "</code></p>";
}

void PageContext::file_html(std::string& out, const CertificateNode& byte_data) {
    // Eight files can be open inside one another; a ninth gets this note instead. It returns
    // before files_ is touched, so such a file is not kept for extraction either.
    if (open_files_ >= MAX_FILE_NESTING) {
        out += "<p class=\"muted\">(A file nested too deeply in descriptions of files to be shown.)</p>";
        return;
    }
    EmbeddedFile file;
    file.file_name = std::string(trimmed(dcc_text(byte_data, "fileName")));
    file.mime_type = std::string(trimmed(dcc_text(byte_data, "mimeType")));
    // Content that does not decode leaves this absent, yet the file is still listed and kept, so
    // that extract_files can report it.
    file.content = decode_base64(dcc_text(byte_data, "dataBase64"));
    const std::string id = id_attribute(byte_data);
    // Cuts the bare id out of the attribute: five characters go in front (space, id, equals sign,
    // quote) and the closing quote behind, so 13 characters for at-12-5 leave 7.
    file.anchor = id.empty() ? "" : id.substr(5, id.size() - 6);

    out += "<div class=\"file\"" + id + "><span class=\"file-name\">";
    append_escaped(out, file.file_name.empty() ? std::string_view("(no name)") : std::string_view(file.file_name));
    out += "</span> <span class=\"muted\">(";
    append_escaped(out, file.mime_type.empty() ? std::string_view("no type") : std::string_view(file.mime_type));
    out += ", " + (file.content ? byte_count(file.content->size()) : std::string("content not base64")) + ")</span>";
    if (auto name = byte_data.first_dcc("name")) out += " " + text_html(name);
    out += "</div>";
    // Stored before the description is written, so a file precedes those nested in its
    // description. The local is moved from here and must not be read below.
    files_.push_back(std::move(file));
    // Raised only around the description, so files side by side count as the same depth and only
    // nesting adds up.
    ++open_files_;
    rich_html(out, byte_data.first_dcc("description"));
    --open_files_;
}

void PageContext::contact_html(std::string& out, const std::optional<CertificateNode>& contact) {
    if (!contact) return;
    out += "<div class=\"contact\"" + id_attribute(*contact) + "><p class=\"contact-name\">" +
           text_html(contact->first_dcc("name")) + "</p>";
    // Blank values leave no line at all. The value is escaped but the label is not, so labels must
    // be fixed text that is valid markup.
    auto line = [&](std::string_view label, std::string_view value) {
        if (trimmed(value).empty()) return;
        out += "<p><span class=\"muted\">";
        out += label;
        out += "</span> ";
        append_escaped(out, trimmed(value));
        out += "</p>";
    };
    if (auto location = contact->first_dcc("location")) {
        std::string street = std::string(trimmed(dcc_text(*location, "street")));
        if (auto number = trimmed(dcc_text(*location, "streetNo")); !number.empty()) street += " " + std::string(number);
        if (!street.empty()) out += "<p>" + escaped(street) + "</p>";
        line("P.O. Box", dcc_text(*location, "postOfficeBox"));
        std::string city = std::string(trimmed(dcc_text(*location, "postCode")));
        // The separating space depends on a post code being there, so a city alone starts without
        // one.
        if (auto name = trimmed(dcc_text(*location, "city")); !name.empty()) city += (city.empty() ? "" : " ") + std::string(name);
        if (!city.empty()) out += "<p>" + escaped(city) + "</p>";
        line("State", dcc_text(*location, "state"));
        line("Country", dcc_text(*location, "countryCode"));
        for (const auto& further : location->dcc("further")) rich_html(out, further);
    }
    line("E-mail", dcc_text(*contact, "eMail"));
    line("Phone", dcc_text(*contact, "phone"));
    line("Fax", dcc_text(*contact, "fax"));
    line("Link", dcc_text(*contact, "link"));
    // These files join the same list as those in descriptions and are extracted with them.
    for (const auto& data : contact->dcc("descriptionData")) file_html(out, data);
    out += "</div>";
}

}  // namespace calyra::render
