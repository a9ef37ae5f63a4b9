#pragma once

#include <string_view>

#include "calyra/export.h"

namespace calyra {

// Shown in the shell's banner; also names the per-user cache folder.
inline constexpr std::string_view APPLICATION_NAME = "Calyra";

// The release these headers belong to.
inline constexpr std::string_view release_version = "1.2.2";

// The release of the library a program runs with, which may be newer than
// the headers it was built against.
CALYRA_API std::string_view library_version();

}  // namespace calyra
