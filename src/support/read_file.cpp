#include "support/read_file.h"

#include <cstdio>

namespace calyra {

std::optional<std::string> read_file(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, count);
    const bool failed = std::ferror(file) != 0;  // reading a folder fails here
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

}  // namespace calyra
