// dcc-tables: writes the tables of a DCC's results as CSV, XLSX or JSON.
#include "cli/one_shot.h"
#include "cli/tables_command.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::dcc_tables, argc, argv); }
