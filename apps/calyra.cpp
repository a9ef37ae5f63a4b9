#include "cli/shell.h"

int main(int argc, char** argv) { return calyra::cli::run_calyra(argc, argv); }
