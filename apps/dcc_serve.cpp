// dcc-serve: DCC validation, conversion and unit checks over HTTP.
#include <iostream>
#include <string>
#include <vector>

#include "cli/serve_command.h"

int main(int argc, char** argv) {
    return calyra::cli::run_serve(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, std::cerr);
}
