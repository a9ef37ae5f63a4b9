#pragma once

#include <stdexcept>
#include <string>

#include "calyra/certificate_data.h"

namespace calyra::cli {

// An input the data programs cannot read: missing, unreadable, beyond the
// input bound, or not well-formed XML. Such programs exit with
// EXIT_UNREADABLE and the message.
class UnreadableInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int EXIT_UNREADABLE = 3;

// The text of the file at `path` ("-" for standard input is not offered:
// the data programs read files). Throws UnreadableInput.
std::string read_input_text(const std::string& path);

// What the certificate at `path` states (certificate_data.h). Throws UnreadableInput.
CertificateData read_input_certificate(const std::string& path);

}  // namespace calyra::cli
