// dsi-unit: parses D-SI unit strings and prints what the library makes of
// each, one JSON line per argument, for people writing DCCs and for scripts.
#include <iostream>

#include "cli/dsi_unit_command.h"

int main(int argc, char** argv) {
    return calyra::cli::run_dsi_unit(calyra::cli::Arguments(argv + 1, argv + argc), {std::cin, std::cout, std::cerr});
}
