/*
 * Runs cache_files through run_program and exits with the status that returns.
 */
#include "cli/cache_command.h"
#include "cli/one_shot.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::cache_files, argc, argv); }
