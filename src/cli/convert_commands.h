#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/option_parser.h"

namespace calyra::cli {

// `dcc2json`: exports a DCC (.xml) file into a .json file ("-o -" writes
// the JSON text to standard output, and nothing else).
int dcc_to_json(const Arguments& arguments, Streams streams);

// `json2dcc`: creates a DCC file from .json data ("-o -" as above).
int json_to_dcc(const Arguments& arguments, Streams streams);

// Adds the arguments both conversions share (input_file, -o/--output-path,
// --no-cache) to `parser` and returns it.
OptionParser& _io_file_arguments(OptionParser& parser);

// Tests the input name of a conversion (`dcc2json` true for dcc2json, false
// for json2dcc) and returns the output path. Throws ValueError for an input
// without the expected extension, before anything is read. An output of
// "-" (standard output) is returned as it is.
std::string _analyze_args_paths(const ParsedArguments& args, bool dcc2json);

}  // namespace calyra::cli
