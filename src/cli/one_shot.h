#pragma once

#include "cli/command.h"

namespace calyra::cli {

// The main() of a one-shot program: runs `command` with the program's own
// arguments on the standard streams and returns its exit status (1 when it
// failed, with the message on stderr). Unlike the shell, it creates the
// cache root only when the command needs the cache, so help and the
// version work wherever the cache cannot be.
int run_program(Command command, int argc, char** argv);

// The same for a command in the older entry form (see CommandEntry): 0
// when it succeeded, 1 when it failed, and the parser's status after help
// or a usage error.
int run_one_shot(CommandEntry entry, int argc, char** argv);

}  // namespace calyra::cli
