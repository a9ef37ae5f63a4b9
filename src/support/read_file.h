#pragma once

#include <optional>
#include <string>

namespace calyra {

// The whole content of a file, byte for byte; absent when it cannot be
// opened or read for any reason (missing, a folder, a name the file system
// refuses, no permission). Callers word their own failure.
std::optional<std::string> read_file(const std::string& path);

}  // namespace calyra
