#pragma once

#include "cli/command.h"

namespace calyra::cli {

// Runs one command with the program's own arguments, as the one-shot
// executables do. Returns the exit status: 0 when the command succeeded,
// 1 when it failed (its message goes to stderr), 2 after a usage error and
// 0 after help. Unlike the shell, it creates the cache root only when the
// command needs the cache, so help works wherever the cache cannot be.
int run_one_shot(CommandEntry entry, int argc, char** argv);

}  // namespace calyra::cli
