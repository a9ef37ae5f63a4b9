/*
 * Leaves the whole run, arguments included, to dcc_check_main and exits with its result.
 */
#include "cli/check_command.h"

int main(int argc, char** argv) { return calyra::cli::dcc_check_main(argc, argv); }
