/*
 * Exits with what verify::run returns for the arguments after the program name.
 */
#include <iostream>

#include "cli/verify_command.h"

int main(int argc, char** argv) {
    return calyra::cli::verify::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
