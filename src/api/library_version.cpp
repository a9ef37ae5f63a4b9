/*
 * Gives callers the library's version as a string view.
 */
#include "calyra/version.h"

namespace calyra {

std::string_view library_version() { return release_version; }

}  // namespace calyra
