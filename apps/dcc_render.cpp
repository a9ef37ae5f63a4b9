// dcc-render: renders a DCC as one self-contained HTML page.
#include "cli/render_command.h"

int main(int argc, char** argv) { return calyra::cli::dcc_render_main(argc, argv); }
