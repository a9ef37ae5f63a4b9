// Exit status: 0 when the file has no errors, 1 when it has some or the
// validation failed, 2 after a usage error.
#include "cli/one_shot.h"
#include "cli/validate_command.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::validate_dcc_file, argc, argv); }
