#pragma once

#include <optional>
#include <string>

#include "render/certificate_node.h"
#include "render/page_context.h"

namespace calyra::render {

// Nested lists and metadata deeper than this are named, not shown: the
// page keeps a depth a reader can follow and a bounded stack.
inline constexpr int MAX_SHOWN_DEPTH = 24;

// Writes the measurement content of a certificate: data blocks with their
// quantity tables and plots, lists, statements and metadata, methods,
// software, equipment and influence conditions. `depth` counts the blocks
// already open around the element.
class DataWriter {
public:
    explicit DataWriter(PageContext& context) : context_(context) {}

    // A <dcc:data>: its texts, formulas, files, quantities (as tables) and
    // lists, in the order of their names' first appearance.
    void data(std::string& out, const CertificateNode& data, int depth);
    // A <dcc:list>: name, description, its quantities as tables (with plots
    // where the values run along a reference), nested lists, and the
    // methods, software, equipment, conditions and metadata it names.
    void list(std::string& out, const CertificateNode& list, int depth);
    // A statement or metadata entry (<dcc:statement>, <dcc:metaData>).
    void statement(std::string& out, const CertificateNode& statement, int depth);
    // The blocks that accompany a result, list or quantity.
    void used_methods(std::string& out, const std::optional<CertificateNode>& methods);
    void software(std::string& out, const std::optional<CertificateNode>& software, std::string_view title);
    void equipment(std::string& out, const std::optional<CertificateNode>& equipments);
    void conditions(std::string& out, const std::optional<CertificateNode>& conditions, int depth);
    void identifications(std::string& out, const std::optional<CertificateNode>& identifications);

private:
    void quantities(std::string& out, const std::vector<CertificateNode>& quantities, std::string_view caption, int depth);
    void accompanying(std::string& out, const CertificateNode& element, int depth);

    PageContext& context_;
};

}  // namespace calyra::render
