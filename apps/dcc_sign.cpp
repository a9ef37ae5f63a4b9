/*
 * Hands sign::run the arguments without the program name, plus the output and error streams.
 */
#include <iostream>

#include "cli/sign_command.h"

int main(int argc, char** argv) {
    return calyra::cli::sign::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
