// dcc-migrate: upgrades a DCC of release 3.0.x-3.2.x to release 3.3.0.
#include "cli/migrate_command.h"
#include "cli/one_shot.h"

int main(int argc, char** argv) { return calyra::cli::run_program(calyra::cli::dcc_migrate, argc, argv); }
