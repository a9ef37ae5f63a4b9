// dcc-fill: makes DCC files from a template and a CSV table.
#include "cli/fill_command.h"
#include "cli/one_shot.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::dcc_fill, argc, argv); }
