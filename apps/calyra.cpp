/*
 * Passes the arguments and the three standard streams to run_calyra and returns its status.
 */
#include <iostream>

#include "cli/shell.h"

int main(int argc, char** argv) {
    return calyra::cli::run_calyra(calyra::cli::Arguments(argv + 1, argv + argc), {std::cin, std::cout, std::cerr});
}
