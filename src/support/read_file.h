#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace calyra {

// The whole content of an input document (a DCC or JSON file), byte for
// byte; absent when it cannot be opened or read for any reason (missing, a
// folder, a name the file system refuses, no permission), with errno telling
// why. Pipes and devices are read up to the input bound in force
// (settings::max_input_bytes); a file beyond it throws RuntimeError naming
// the path, the bound and its setting, without reading a regular file at all.
std::optional<std::string> read_file(const std::string& path);

// The same with a bound of the caller's; the failure names the bound.
std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes);

}  // namespace calyra
