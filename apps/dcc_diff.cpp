// dcc-diff: shows what changed between two DCC files, by meaning.
#include "cli/diff_command.h"
#include "cli/one_shot.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::dcc_diff, argc, argv); }
