// json2dcc: creates a DCC file from .json data.
#include "cli/convert_commands.h"
#include "cli/one_shot.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::json_to_dcc, argc, argv); }
