#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace calyra::cli::sign {

// dcc-sign FILE --key KEY.pem --cert CERT.pem [--chain CHAIN.pem] [-o OUT]:
// adds an enveloped XAdES baseline signature to a schema-valid DCC of a
// release with a place for signatures, and writes the signed document to
// OUT (whole or not at all) or to standard output. Exit status: 0 when
// signed, 1 when refused or failed (message on `err`), 2 after a usage
// error. `arguments` exclude the program name.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace calyra::cli::sign
