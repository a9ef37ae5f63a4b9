#pragma once

#include "cli/command.h"

namespace calyra::cli {

// dcc-check: checks any number of DCC files (or folders of them) against
// the schemas of their releases and their content rules, several files at
// a time, and reports every finding with its file, line and column as
// text, JSON Lines or a SARIF log on `streams.out` (unless -o names a
// file); notes, the summary line and failures go to `streams.err`. Returns
// the exit status: 0 when no file has findings, 1 when some do, 2 after a
// usage error (0 after -h), 3 when some file could not be checked or the
// report could not be written; never throws (see Command).
int check_dcc_files(const Arguments& arguments, Streams streams);

// The program: check_dcc_files with the process's arguments and streams.
// Unlike the other programs it keeps freeing what it no longer needs, since
// one run may go through many releases.
int dcc_check_main(int argc, char** argv);

}  // namespace calyra::cli
