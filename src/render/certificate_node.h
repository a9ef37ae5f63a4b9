#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace calyra::render {

using Json = nlohmann::ordered_json;

// The prefixes a certificate writes its two namespaces with ("dcc" and "si"
// as a rule; "" for a default namespace).
struct Prefixes {
    std::string dcc = "dcc";
    std::string si = "si";
};

// The prefixes `xml_text` declares for the DCC and D-SI namespaces: the
// root's own prefix for the DCC namespace, the first declaration of the
// D-SI namespace for that one; the usual ones where nothing says otherwise.
Prefixes prefixes_of(std::string_view xml_text, std::string_view root_name);

// One element of a certificate decoded by the schema-less reader, with its
// element path ("/dcc:a/dcc:b[1]", indices from 0 where siblings share a
// name) for finding where it starts. Children are found by namespace and
// local name, so that any prefix the document chose works.
class CertificateNode {
public:
    CertificateNode(const Json& value, std::string path, const Prefixes& prefixes)
        : value_(&value), path_(std::move(path)), prefixes_(&prefixes) {}

    const std::string& path() const { return path_; }

    // Children in the DCC or D-SI namespace with that local name, in
    // document order.
    std::vector<CertificateNode> dcc(std::string_view local_name) const { return children(prefixes_->dcc, local_name); }
    std::vector<CertificateNode> si(std::string_view local_name) const { return children(prefixes_->si, local_name); }
    // The first of them.
    std::optional<CertificateNode> first_dcc(std::string_view local_name) const;
    std::optional<CertificateNode> first_si(std::string_view local_name) const;

    // Every child element, grouped by name in order of first appearance
    // (the reader keeps no other order).
    std::vector<struct CertificateChild> all_children() const;

    // The element's character data, as the reader trimmed it ("" for none).
    std::string_view text() const;
    // The attribute's value, "" when it has none.
    std::string_view attribute(std::string_view name) const;

private:
    std::vector<CertificateNode> children(std::string_view prefix, std::string_view local_name) const;
    void add_items(std::vector<CertificateNode>& out, const std::string& key, const Json& value) const;

    const Json* value_;
    std::string path_;
    const Prefixes* prefixes_;
};

// A child element with its local name and whether it is in the D-SI
// namespace.
struct CertificateChild {
    std::string_view local_name;
    bool in_si;
    CertificateNode node;
};

// The text of a string child such as <dcc:uniqueIdentifier>, "" when absent.
std::string_view dcc_text(const CertificateNode& node, std::string_view local_name);

}  // namespace calyra::render
