#include "cli/shell.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>

#include "calyra/cache.h"
#include "calyra/version.h"
#include "support/errors.h"

namespace calyra::cli {

namespace {

constexpr std::string_view PROMPT = "Write your command, 'exit' to close or 'info' to see all the commands.";

std::string lower_case(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

enum class Outcome { next, exit };

// Runs one line that holds at least one word.
Outcome run_line(const std::vector<std::string>& words, const std::vector<Command>& commands) {
    std::cout << '\n';
    const std::string command = lower_case(words.front());
    if (command == "exit") return Outcome::exit;
    if (command == "info") {
        std::cout << info_msg << '\n';
        return Outcome::next;
    }
    const CommandEntry entry = find_command(command, commands);
    if (!entry) {
        std::cout << "Unknown command.\n";
        return Outcome::next;
    }
    try {
        entry(std::vector<std::string>(words.begin() + 1, words.end()));
    } catch (const ParserExit&) {
        // Help was shown or a usage error reported: back to the prompt.
    }
    return Outcome::next;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) words.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

void print_banner() {
    const std::string rule(50, '=');
    std::cout << '\n' << rule << '\n' << APPLICATION_NAME << " version " << release_version << '\n' << rule << "\n\n";
    std::cout << info_msg << '\n';
}

int run_shell(LineReader& input, const std::vector<Command>& commands) {
    try {
        while (true) {
            std::cout << std::string(80, '-') << '\n' << PROMPT << '\n' << std::flush;
            std::string line;
            if (!input.read_line(line)) return 1;
            const auto words = split_command_line(line);
            if (words.empty()) continue;  // nothing typed: prompt again
            if (run_line(words, commands) == Outcome::exit) {
                std::cout << std::flush;
                return 0;
            }
        }
    } catch (const std::exception& failure) {
        std::cout << std::flush;
        std::cerr << failure.what() << '\n' << std::flush;
        return 1;
    }
}

int run_calyra(int argc, char** argv) {
    set_process_arguments(argc, argv);
    try {
        cache_dir_path();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    print_banner();
    const auto input = standard_input_reader();
    return run_shell(*input);
}

}  // namespace calyra::cli
