/*
 * Runs a command so that its exceptions end as a message and an exit status, and checks path
 * arguments before any reading or writing starts.
 */
#include "cli/command.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <ostream>

#include "calyra/errors.h"

namespace calyra::cli {

int run_command(Command command, const Arguments& arguments, Streams streams) {
    try {
        const int status = command(arguments, streams);
        streams.out.flush();
        return status;
    } catch (const std::exception& failure) {
        // Output written before the failure goes out ahead of the message.
        streams.out.flush();
        streams.err << failure.what() << '\n' << std::flush;
        return EXIT_FAILED;
    }
}

bool is_standard_output(std::string_view path) { return path == "-"; }

void require_input_file(const std::string& argument) {
    struct stat status {};
    if (::stat(argument.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            throw ValueError("The input file \"" + argument + "\" is a folder, not a file.");
        return;
    }
    // A text with a tag is read as the document itself.
    const bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    // Other errors, such as a denied permission, pass here and are left to whoever opens the file.
    if (missing && argument.find('<') == std::string::npos) throw ValueError("No such file: " + argument);
}

void refuse_output_onto_input(const std::string& input, const std::string& output) {
    struct stat in {}, out {};
    // An output that does not exist yet cannot be the input, so a failed lookup of either path
    // leaves nothing to refuse.
    if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return;
    // Only a regular file can be lost; a terminal may well be both.
    if (S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw ValueError("The output file \"" + output + "\" is the input file \"" + input +
                         "\"; it is left as it is. Choose another output path.");
}

}  // namespace calyra::cli
