#include "cli/one_shot.h"
#include "cli/validate_command.h"

namespace {

bool errors_found = false;

void validate(const std::vector<std::string>& args) {
    errors_found = calyra::cli::validate_dcc_file_counting(args) > 0;
}

}  // namespace

// Exit status: 0 when the file has no errors, 1 when it has some or the
// validation failed, 2 after a usage error.
int main(int argc, char** argv) {
    int status = calyra::cli::run_one_shot(validate, argc, argv);
    return status == 0 && errors_found ? 1 : status;
}
