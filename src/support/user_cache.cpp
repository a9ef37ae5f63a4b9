#include "support/user_cache.h"

#include <cstdlib>

#include "calyra/errors.h"

namespace calyra {

std::filesystem::path user_cache_dir(std::string_view application_name) {
    namespace fs = std::filesystem;
    // An XDG variable that is not absolute must be ignored (XDG base directory rules).
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / application_name;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / application_name;
    throw RuntimeError("Cannot find the user's cache folder: neither XDG_CACHE_HOME nor HOME is set.");
}

}  // namespace calyra
