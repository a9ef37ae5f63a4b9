#pragma once

// The folder of kept (compiled, serialised) release schemas, beside the
// schema cache: <cache parent>/Calyra-grammars/<release>/.

#include <filesystem>
#include <optional>
#include <string>

namespace calyra::xsd {

// Where the grammar files of every release live.
std::filesystem::path grammar_store_root();

// Removes from the grammar folder of `release` (of every release when
// absent) what can never be loaded: files not authenticated as this user's
// (forged, damaged, written under another key), anything but a regular
// file under a grammar's name, and temporaries left by dead runs. Failures
// are ignored: the store only saves time.
void remove_untrusted_grammars(const std::optional<std::string>& release = std::nullopt);

}  // namespace calyra::xsd
