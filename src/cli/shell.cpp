/*
 * Runs an interactive prompt that reads a line, splits it into words and hands them to the command
 * named by the first. run_calyra answers a lone "--version" at once; otherwise it calls for the
 * cache folder, prints the banner and enters run_shell, which loops until run_line reports an
 * exit, the input ends or something throws.
 */
#include "cli/shell.h"

#include <algorithm>
#include <exception>
#include <istream>
#include <ostream>

#include "calyra/cache.h"
#include "calyra/version.h"
#include "calyra/errors.h"
#include "support/text.h"

namespace calyra::cli {

namespace {

constexpr std::string_view PROMPT = "Write your command, 'exit' to close or 'info' to see all the commands.";

enum class Outcome { next, exit };

// Runs one line that holds at least one word. The command's exit status
// does not matter here: after help, a usage error or findings the prompt
// comes back; only a failure (thrown) ends the shell.
Outcome run_line(const std::vector<std::string>& words, Streams streams, const Arguments& startup_arguments,
                 const std::vector<CommandRow>& commands) {
    streams.out << '\n';
    // Only the command word is lowered, so "EXIT" works while file names and other arguments keep
    // their case.
    const std::string word = lower_case(words.front());
    if (word == "exit") return Outcome::exit;
    if (word == "info") {
        streams.out << info_msg << '\n';
        return Outcome::next;
    }
    const Command command = find_command(word, commands);
    if (!command) {
        streams.out << "Unknown command.\n";
        return Outcome::next;
    }
    const Arguments arguments(words.begin() + 1, words.end());
    command(arguments.empty() ? startup_arguments : arguments, streams);
    return Outcome::next;
}

}  // namespace

// min turns "no further space" into the line's length, which also ends the loop. For "a  b" the
// pieces are "a" at 0, an empty one at 2 that is dropped, and "b" at 3; start then becomes 5, past
// the size of 4.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) words.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

void print_banner(std::ostream& out) {
    const std::string rule(50, '=');
    out << '\n' << rule << '\n' << APPLICATION_NAME << " version " << release_version << '\n' << rule << "\n\n";
    out << info_msg << '\n';
}

int run_shell(LineReader& input, Streams streams, const Arguments& startup_arguments,
              const std::vector<CommandRow>& commands) {
    try {
        while (true) {
            // Flushed so that the prompt is visible before the read blocks.
            streams.out << std::string(80, '-') << '\n' << PROMPT << '\n' << std::flush;
            std::string line;
            if (!input.read_line(line)) return EXIT_FAILED;
            const auto words = split_command_line(line);
            if (words.empty()) continue;  // nothing typed: prompt again
            if (run_line(words, streams, startup_arguments, commands) == Outcome::exit) {
                streams.out << std::flush;
                return 0;
            }
        }
    } catch (const std::exception& failure) {
        // What was printed before the failure goes out first, so the order holds when both streams
        // share a terminal.
        streams.out << std::flush;
        streams.err << failure.what() << '\n' << std::flush;
        return EXIT_FAILED;
    }
}

int run_calyra(const Arguments& arguments, Streams streams) {
    // Compares the whole list: with a further argument, "--version" is passed on as a start-up
    // argument instead.
    if (arguments == Arguments{"--version"}) {
        streams.out << "calyra (" << APPLICATION_NAME << ") " << release_version << '\n';
        return 0;
    }
    try {
        cache_dir_path();
    } catch (const std::exception& failure) {
        streams.err << failure.what() << '\n';
        return EXIT_FAILED;
    }
    print_banner(streams.out);
    const auto input = line_reader_for(streams.in);
    return run_shell(*input, streams, arguments);
}

}  // namespace calyra::cli
