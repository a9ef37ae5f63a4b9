/*
 * Reads a certificate from a path and turns library errors from reading or parsing into
 * UnreadableInput, so that callers need to catch only one type.
 */
#include "cli/document_input.h"

#include <cerrno>
#include <cstring>

#include "calyra/errors.h"
#include "support/read_file.h"

namespace calyra::cli {

std::string read_input_text(const std::string& path) {
    try {
        std::optional<std::string> text = read_file(path);
        if (!text) throw UnreadableInput("Cannot read the file '" + path + "': " + std::strerror(errno));
        return std::move(*text);
    } catch (const Error& error) {
        throw UnreadableInput(error.what());
    }
}

CertificateData read_input_certificate(const std::string& path) {
    // Reading stays outside the try block, so a failed read keeps its own message and is not
    // reported as an XML error.
    const std::string text = read_input_text(path);
    try {
        return read_certificate_data(text);
    } catch (const Error& error) {
        throw UnreadableInput("'" + path + "' cannot be read as XML: " + error.what());
    }
}

}  // namespace calyra::cli
