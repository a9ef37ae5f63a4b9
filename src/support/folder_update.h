#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra {

// A file to write: its name within the folder and its whole content.
using NamedText = std::pair<std::string, std::string>;

// Writes `files` into `folder` (created when missing; its parent must
// exist) all at once: readers, and a process killed half-way, see either
// the folder as it was or with every file written. A copy of the folder is
// made in a staging folder below `staging_parent` (named `staging_prefix`
// followed by random letters), the files are written into the copy, and the
// copy takes the folder's place in one rename. Entries of the folder that
// are not among `files` stay as they were; a file that replaces one keeps
// its permissions. A folder reached through a symbolic link is updated
// where the link points. Where no staging folder can be made on the
// folder's file system, each file is written in place instead, each still
// whole (temporary file, then rename). A later file of the same name wins.
// Throws std::filesystem::filesystem_error; the folder is then unchanged.
void write_files_at_once(const std::filesystem::path& folder, const std::vector<NamedText>& files,
                         const std::filesystem::path& staging_parent, std::string_view staging_prefix);

}  // namespace calyra
