#pragma once

#include <filesystem>
#include <string_view>

namespace calyra {

// Writes `content` to `target` through a temporary file in the same folder
// that is renamed over the target once complete, so that the target is
// always either its old or its whole new text, even if the process dies.
// Throws std::filesystem::filesystem_error on failure; the target is then
// unchanged and the temporary file gone.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace calyra
