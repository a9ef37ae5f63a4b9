// dcc2json: exports a DCC (.xml) file into a .json file.
#include "cli/convert_commands.h"
#include "cli/one_shot.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::dcc_to_json, argc, argv); }
