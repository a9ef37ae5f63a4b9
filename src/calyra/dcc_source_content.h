#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xml/namespace_map.h"
#include "xml/root_element.h"

namespace calyra {

// (namespace URI, schema location) as named by an xsi:schemaLocation value.
using SchemaLocation = std::pair<std::string, std::string>;

// The whole text of one DCC document or DCC fragment, read once. Built from
// a path (the file is read) or from the text itself: an argument that cannot
// be read as a file is taken as the text, so a file name and a document can
// be passed the same way. The inspections search the raw text with regular
// expressions, so they also answer for documents that are not well-formed.
//
// The object is immutable; copies share the text.
class DccSourceContent {
public:
    // Reads `xml_source` as a file path, or takes it as the text when it
    // cannot be read. Throws ValueError when the file is read but is not
    // valid UTF-8. Line ends of a file become LF; a text is kept as given.
    DccSourceContent(const std::string& xml_source);
    DccSourceContent(const char* xml_source) : DccSourceContent(std::string(xml_source)) {}
    DccSourceContent(const std::filesystem::path& path);

    // The text itself, never read as a file name: for text that comes from
    // elsewhere than the user's own command line (a request body). Read as a
    // file's text is: line ends become LF, and text that is not valid UTF-8
    // throws ValueError naming `name`.
    static DccSourceContent from_text(std::string text, const std::string& name);

    const std::string& content() const { return *content_; }
    // The absolute path the text was read from; absent when the argument
    // was the text.
    const std::optional<std::filesystem::path>& file_path() const { return file_path_; }

    // Local name of the first prefixed tag.
    std::optional<std::string> get_first_tag() const;
    // Value of the first double-quoted schemaVersion attribute.
    std::optional<std::string> get_schema_version() const;
    // Pairs of the first schemaLocation attribute, in order. An unpaired
    // last token is dropped.
    std::vector<SchemaLocation> get_schema_locations() const;
    // Every double-quoted prefixed namespace declaration found in the text;
    // a prefix declared again takes the later URI at its first place.
    xml::NamespaceMap get_namespaces() const;
    // True unless the first prefixed tag is digitalCalibrationCertificate.
    bool is_subschema() const;

    // The text searches above answer for text that is not XML; the commands
    // decide from the document itself, as every XML reader reads it:
    //
    // The root element's start tag; absent when none can be read.
    std::optional<xml::RootElement> root_element() const;
    // The release the root's schemaVersion attribute names, however it is
    // quoted; absent when there is none or its value is empty or has white
    // space in it (why_no_release tells which).
    std::optional<std::string> release() const;
    // Why release() is absent: "it has no schemaVersion attribute", "its
    // schemaVersion attribute is empty", ... Empty when it is not.
    std::string why_no_release() const;
    // True unless the root element is digitalCalibrationCertificate (in
    // whatever namespace or prefix): a fragment then.
    bool is_fragment() const;

    // "<No File>" for a text, else the absolute canonical path of the file.
    std::string str() const;

private:
    DccSourceContent() = default;

    std::optional<std::filesystem::path> file_path_;
    std::shared_ptr<const std::string> content_;
};

}  // namespace calyra
