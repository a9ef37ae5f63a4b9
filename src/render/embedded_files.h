#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::render {

// A file a certificate carries (<dcc:document>, <dcc:file>, <dcc:byteData>,
// <dcc:descriptionData>): its name and type as the certificate states them,
// and its content decoded; absent when <dcc:dataBase64> is not base64.
struct EmbeddedFile {
    std::string file_name;
    std::string mime_type;
    std::optional<std::string> content;
    std::string anchor;  // where the page lists it
};

// The bytes of base64 text; XML white space between the characters is
// allowed, as xs:base64Binary allows it. Absent for anything else.
std::optional<std::string> decode_base64(std::string_view text);

// A name for `file_name` that stays inside any folder it is created in: its
// last component only (after "/" or "\"), control and directional
// formatting characters and the characters file systems or shells treat
// specially replaced by "_", no leading "." or "-", at most 120 bytes (a
// longer name loses the end of its stem, not its extension); "file" when
// nothing is left.
std::string safe_file_name(std::string_view file_name);

// What became of one file written out by extract_files.
struct ExtractedFile {
    std::string source_name;            // as the certificate names it
    std::filesystem::path path;         // where it was written (or would have been)
    std::optional<std::string> failure;  // why it was not written
};

// Writes every file with a content into `folder` (created when missing)
// under its safe name; a name taken by an earlier file of the same
// certificate gets "-2", "-3", ... before its extension. Each file is
// written whole or not at all and only ever replaces a regular file: a
// symbolic link or anything else at a name is left alone and reported.
// Nothing is written outside `folder`.
std::vector<ExtractedFile> extract_files(const std::vector<EmbeddedFile>& files, const std::filesystem::path& folder);

}  // namespace calyra::render
