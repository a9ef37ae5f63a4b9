#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/dcc_source_content.h"
#include "calyra/errs.h"
#include "xml/element_positions.h"

namespace calyra {

// One place found by extract_dcc_elements: the element path ("/" + key for
// each mapping entry passed through, "[i]" for each list item) and the value
// there, which lives in the searched tree.
struct ElementMatch {
    std::string path;
    const nlohmann::ordered_json* value;
};

// Depth-first search, in document order, for the keys that contain
// `element_name`. A match is reported before the matches inside it; a list
// under a matching key gives one match per item. The content of a key that
// contains "comment" (always compared with case) is not searched. Keys of
// character data ("#text") are neither elements nor attributes and are
// passed over. Data that is neither a mapping nor a list gives nothing.
std::vector<ElementMatch> extract_dcc_elements(const nlohmann::ordered_json& data, std::string_view element_name,
                                               const std::string& path = "", bool case_sensitive = true);

// Decodes the document without a schema and runs the date, unit and table
// checks on it, in that order. Returns one message line per finding. Text
// that is not well-formed XML throws the reader's ValueError.
std::vector<std::string> validate_dcc_content(const DccSourceContent& dcc_source);

using ContentFindings = std::vector<DccContentValidationError>;

// The same as records, each with the line and column where its element
// starts (absent for a path too long to be shown whole).
ContentFindings validate_dcc_content_records(const DccSourceContent& dcc_source);

// Paths up to this length, far beyond those of real certificates, are shown
// whole in findings.
inline constexpr std::size_t MAX_SHOWN_PATH = 1024;

// The path as findings show it: whole up to MAX_SHOWN_PATH, else with its
// middle steps left out ("/a/b/…/y/z"; a single name too long for either
// end is cut inside), so that a deeply nested document cannot make the
// findings grow with the square of its size.
std::string shown_path(std::string_view path);

// The same checks on a document already decoded by xml::read_schemaless,
// with the positions it recorded: for callers that run other checks on the
// same reading and so read the text only once.
ContentFindings validate_dcc_content_records(const nlohmann::ordered_json& tree,
                                             const xml::ElementPositions& positions);

// The checks. Each takes the tree and, for its findings to carry where their
// elements start, the positions the reader recorded.

// Every element or attribute whose name contains "Date" must hold a readable
// ISO 8601 date that does not lie after the local clock's present.
ContentFindings _check_iso_dates(const nlohmann::ordered_json& tree, const xml::ElementPositions* positions = nullptr);

// Every element or attribute whose name contains "unit" must hold a D-SI
// unit without warnings. Silences the diagnostics channel for the rest of
// the process as soon as it meets one.
ContentFindings _check_units(const nlohmann::ordered_json& tree, const xml::ElementPositions* positions = nullptr);

// Every table ("list" element) that declares its dimension, by
// "@tableDimension" or a refType such as "basic_2IndexTable", must hold as
// many index quantities, indexed from 0 and without repeats.
ContentFindings _check_quantity_tables(const nlohmann::ordered_json& tree, const xml::ElementPositions* positions = nullptr);

}  // namespace calyra
