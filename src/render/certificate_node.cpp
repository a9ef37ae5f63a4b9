/*
 * Presents a decoded certificate, an ordered JSON tree, as XML elements. A node owns its path
 * string but only points to its JSON value and to the prefixes, so both must outlive it. Child
 * lookups walk the keys of an object and pass matches to add_items, which makes the nodes and
 * extends their paths. Text and attribute values come back as views into the tree, empty where the
 * value has another shape.
 */
#include "render/certificate_node.h"

namespace calyra::render {

namespace {

const std::string& text_key() {
    static const std::string key = "#text";
    return key;
}

bool is_name_character(char c) {
    // Bytes from 0x80 up count as name characters so that a UTF-8 prefix is kept whole; the cast
    // is needed where char is signed.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// "prefix:local" or, with an empty prefix, "local".
bool has_name(std::string_view key, std::string_view prefix, std::string_view local_name) {
    if (prefix.empty()) return key == local_name;
    // Compares the parts without building a string. The exact length, 3 + 1 + 4 = 8 for
    // "dcc:name", keeps prefix and local name from overlapping.
    return key.size() == prefix.size() + 1 + local_name.size() && key.starts_with(prefix) &&
           key[prefix.size()] == ':' && key.ends_with(local_name);
}

// The prefix of the first "xmlns:p" declaration of `uri`, if any.
std::optional<std::string> declared_prefix(std::string_view text, std::string_view uri) {
    for (char quote : {'"', '\''}) {
        const std::string value = "=" + std::string(1, quote) + std::string(uri) + std::string(1, quote);
        const std::size_t at = text.find(value);
        if (at == std::string_view::npos) continue;
        // Walks back from the equals sign over the prefix: in xmlns:si="..." it passes "si" and
        // stops at the colon, so the lead ends with "xmlns:" and "si" is returned.
        std::size_t start = at;
        while (start > 0 && is_name_character(text[start - 1]) && text[start - 1] != ':') --start;
        const std::string_view lead = text.substr(0, start);
        if (lead.ends_with("xmlns:")) return std::string(text.substr(start, at - start));
        if (lead.ends_with("xmlns") || lead.ends_with("xmlns ")) return std::string();
    }
    return std::nullopt;
}

}  // namespace

Prefixes prefixes_of(std::string_view xml_text, std::string_view root_name) {
    Prefixes prefixes;
    const std::size_t colon = root_name.find(':');
    // "dcc:digitalCalibrationCertificate" gives "dcc"; a root name without a colon gives the empty
    // prefix.
    prefixes.dcc = colon == std::string_view::npos ? "" : std::string(root_name.substr(0, colon));
    if (auto si = declared_prefix(xml_text, "https://ptb.de/si")) prefixes.si = *si;
    return prefixes;
}

std::optional<CertificateNode> CertificateNode::first_dcc(std::string_view local_name) const {
    auto found = dcc(local_name);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::optional<CertificateNode> CertificateNode::first_si(std::string_view local_name) const {
    auto found = si(local_name);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

void CertificateNode::add_items(std::vector<CertificateNode>& out, const std::string& key, const Json& value) const {
    // A lone value gets a path without an index, "/dcc:a/dcc:b", while array entries get "[0]",
    // "[1]" and so on.
    if (!value.is_array()) {
        out.emplace_back(value, path_ + "/" + key, *prefixes_);
        return;
    }
    for (std::size_t i = 0; i < value.size(); ++i)
        out.emplace_back(value[i], path_ + "/" + key + "[" + std::to_string(i) + "]", *prefixes_);
}

std::vector<CertificateNode> CertificateNode::children(std::string_view prefix, std::string_view local_name) const {
    std::vector<CertificateNode> found;
    // An element decoded to a plain string has no children.
    if (!value_->is_object()) return found;
    for (const auto& [key, value] : value_->items()) {
        if (has_name(key, prefix, local_name)) {
            add_items(found, key, value);
            break;  // the reader gathers children of one name under one key
        }
    }
    return found;
}

std::vector<CertificateChild> CertificateNode::all_children() const {
    std::vector<CertificateChild> found;
    if (!value_->is_object()) return found;
    for (const auto& [key, value] : value_->items()) {
        // Keys starting with "@" hold attributes and "#text" holds character data; neither is a
        // child element.
        if (key.empty() || key[0] == '@' || key[0] == '#') continue;
        const std::size_t colon = key.find(':');
        const std::string_view prefix = colon == std::string::npos ? std::string_view() : std::string_view(key).substr(0, colon);
        // This view points into the key stored in the tree, so the returned children must not
        // outlive the tree.
        const std::string_view local = colon == std::string::npos ? std::string_view(key) : std::string_view(key).substr(colon + 1);
        std::vector<CertificateNode> items;
        add_items(items, key, value);
        for (auto& item : items) found.push_back({local, prefix == prefixes_->si, std::move(item)});
    }
    return found;
}

std::string_view CertificateNode::text() const {
    // Character data has two shapes: the value itself is a string, or an object holds it under
    // "#text".
    if (value_->is_string()) return value_->get_ref<const std::string&>();
    if (value_->is_object()) {
        auto found = value_->find(text_key());
        if (found != value_->end() && found->is_string()) return found->get_ref<const std::string&>();
    }
    return {};
}

std::string_view CertificateNode::attribute(std::string_view name) const {
    if (!value_->is_object()) return {};
    const std::string key = "@" + std::string(name);
    auto found = value_->find(key);
    if (found == value_->end() || !found->is_string()) return {};
    return found->get_ref<const std::string&>();
}

std::string_view dcc_text(const CertificateNode& node, std::string_view local_name) {
    auto found = node.first_dcc(local_name);
    // The node is a local copy, but its text is a view into the JSON tree and stays valid after
    // the return.
    return found ? found->text() : std::string_view();
}

}  // namespace calyra::render
