#pragma once

#include <filesystem>
#include <string_view>

namespace calyra {

// The per-user cache folder of an application: $XDG_CACHE_HOME/<name> when
// that variable holds an absolute path, else $HOME/.cache/<name>. Nothing is
// created here. Throws RuntimeError when neither variable is usable.
std::filesystem::path user_cache_dir(std::string_view application_name);

}  // namespace calyra
