#pragma once

// Internal to src/xsd: tidying one release's folder of kept grammars.

#include <filesystem>
#include <functional>
#include <string_view>

namespace calyra::xsd::detail {

constexpr std::string_view GRAMMAR_EXTENSION = ".grammar";

// Removes from `folder`, except `keep`: temporaries of dead runs, anything
// but a regular file under a grammar file's name, and the grammar files
// `discard` names.
void tidy_grammar_folder(const std::filesystem::path& folder, const std::filesystem::path& keep,
                         const std::function<bool(const std::filesystem::path&)>& discard);

}  // namespace calyra::xsd::detail
