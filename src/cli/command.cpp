#include "cli/command.h"

namespace calyra::cli {

namespace {
std::vector<std::string>& stored_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}
}  // namespace

void set_process_arguments(int argc, char** argv) {
    auto& arguments = stored_arguments();
    arguments.clear();
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
}

const std::vector<std::string>& process_arguments() { return stored_arguments(); }

const std::vector<std::string>& command_words(const std::vector<std::string>& args) {
    return args.empty() ? process_arguments() : args;
}

}  // namespace calyra::cli
