#pragma once

// Internal to src/xsd: the per-user key that authenticates kept grammars.

#include <filesystem>
#include <optional>

#include "xsd/grammar_file.h"

namespace calyra::xsd::detail {

// Where the key lives: $XDG_STATE_HOME/calyra/grammar.key when that variable
// holds an absolute path, else $HOME/.local/state/calyra/grammar.key;
// outside the cache, so that whoever can write the cache cannot read it.
// Absent when neither variable is usable.
std::optional<std::filesystem::path> grammar_key_path();

// The user's key: read from its file, or made at random and kept there
// (mode 0600, folder 0700) on first use. Concurrent first runs agree on
// one key: each writes its own under a temporary name and links it into
// place, and a run that finds another's key there takes that one. A file
// that is no such key (wrong size, not a regular file, readable by others)
// is replaced. Absent when no key can be kept: grammars are then compiled
// every run and never kept.
std::optional<GrammarKey> user_grammar_key();

}  // namespace calyra::xsd::detail
