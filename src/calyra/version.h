#pragma once

#include <string_view>

namespace calyra {

// Shown in the shell's banner; also names the per-user cache folder.
inline constexpr std::string_view APPLICATION_NAME = "Calyra";

inline constexpr std::string_view release_version = "1.2.2";

}  // namespace calyra
