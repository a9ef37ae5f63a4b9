/*
 * Turns names into JSON keys and keys back into names, using the same three key forms in both
 * directions. The map's default namespace plays no part in either: a bare key stands for a name
 * without namespace, so a URI bound to the empty prefix alone gets the "{uri}" form.
 */
#include "xsd/json_keys.h"

#include "xml/prefix_registry.h"

namespace calyra::xsd {

std::string JsonKeys::key(std::string_view uri, std::string_view local_name) const {
    if (uri.empty()) return std::string(local_name);
    if (uri == xml::XML_NAMESPACE) return "xml:" + std::string(local_name);
    if (auto prefix = prefix_for(uri)) return *prefix + ":" + std::string(local_name);
    return "{" + std::string(uri) + "}" + std::string(local_name);
}

std::optional<std::string> JsonKeys::prefix_for(std::string_view uri) const {
    for (const auto& [prefix, bound] : namespaces_)
        if (!prefix.empty() && bound == uri) return prefix;
    return std::nullopt;
}

std::optional<ExpandedName> JsonKeys::name(std::string_view key) const {
    if (key.starts_with('{')) {
        auto close = key.find('}');
        // With `close` at 1 the key starts with "{}", which is refused because a name without
        // namespace is spelled bare.
        if (close == std::string_view::npos || close == 1 || !is_ncname(key.substr(close + 1))) return std::nullopt;
        return ExpandedName{std::string(key.substr(1, close - 1)), std::string(key.substr(close + 1))};
    }
    auto colon = key.find(':');
    if (colon == std::string_view::npos) {
        if (!is_ncname(key)) return std::nullopt;
        return ExpandedName{"", std::string(key)};
    }
    std::string_view prefix = key.substr(0, colon), local_name = key.substr(colon + 1);
    // Also stops a second colon: "a:b:c" splits into "a" and "b:c", and "b:c" is no local name.
    if (!is_ncname(local_name)) return std::nullopt;
    if (prefix == "xml") return ExpandedName{std::string(xml::XML_NAMESPACE), std::string(local_name)};
    auto uri = prefix.empty() ? std::nullopt : namespaces_.find(prefix);
    if (!uri) return std::nullopt;
    return ExpandedName{*uri, std::string(local_name)};
}

bool is_ncname(std::string_view text) {
    if (text.empty()) return false;
    auto name_start = [](unsigned char c) {
        // Setting this bit folds A-Z onto a-z. Bytes from 0x80 up, parts of multi-byte UTF-8
        // characters, pass undecoded.
        unsigned char lower = c | 0x20;
        return c == '_' || (lower >= 'a' && lower <= 'z') || c >= 0x80;
    };
    if (!name_start(static_cast<unsigned char>(text.front()))) return false;
    for (unsigned char c : text)
        if (!(name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    return true;
}

}  // namespace calyra::xsd
