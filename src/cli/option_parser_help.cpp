// The help and usage texts of OptionParser, laid out as argparse lays them
// out on an 80-column terminal.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli/option_parser.h"

namespace calyra::cli {

namespace {

// Two columns short of the terminal's 80, the same margin argparse leaves.
constexpr std::size_t TEXT_WIDTH = 78;
constexpr std::size_t ITEM_INDENT = 2;
// Caps the column where help texts start, so that one long option cannot push every text to the
// right.
constexpr std::size_t MAX_HELP_POSITION = 24;

// Greedy word wrap; runs of white space count as one space and a word
// longer than the width stands on a line of its own.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    // Text that is empty or all white space gives no lines, which help() takes as "no help text".
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
        // The 1 is the joining space: at width 10, "abcd" and "efghi" share a line (4 + 1 + 5),
        // while a six-letter second word starts a new one. The empty test keeps an overlong first
        // word from pushing a blank line ahead of itself.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Words joined by spaces into lines of at most TEXT_WIDTH columns, every
// line but a prefixed first one starting with `indent`.
std::vector<std::string> fill_lines(const std::vector<std::string>& parts, const std::string& indent,
                                    const std::string& prefix = "") {
    std::vector<std::string> lines;
    std::string line = prefix;
    // The line is never a reliable sign by itself, since it may already hold a prefix or indent.
    // Without this flag, a part too wide for the remaining space would first flush a line of
    // nothing but blanks.
    bool line_has_part = false;
    for (const auto& part : parts) {
        if (line_has_part && line.size() + 1 + part.size() > TEXT_WIDTH) {
            lines.push_back(line);
            line = indent;
            line_has_part = false;
        }
        line += (line_has_part ? " " : "") + part;
        line_has_part = true;
    }
    // An empty list of parts returns no lines, so usage() gets no blank line for a command without
    // positionals.
    if (line_has_part) lines.push_back(line);
    return lines;
}

std::string upper(std::string text) {
    // The unsigned parameter matters: std::toupper is undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

// An explicit metavar wins over the choices, and those win over the destination. An option stored
// as "mode" without choices reads MODE, while a positional such as dcc_file keeps its case.
std::string OptionParser::metavar(const Argument& argument) const {
    const auto& settings = argument.settings;
    if (!settings.metavar.empty()) return settings.metavar;
    if (!settings.choices.empty()) {
        std::string text = "{";
        // The opening brace already counts as one character, so the comma starts with the second
        // choice: "{schema,content,full}".
        for (const auto& choice : settings.choices) text += (text.size() > 1 ? "," : "") + choice;
        return text + "}";
    }
    return argument.kind == Kind::positional ? argument.dest : upper(argument.dest);
}

// Only the first declared name is shown, to keep the usage short; invocation() lists them all.
std::string OptionParser::usage_part(const Argument& argument) const {
    switch (argument.kind) {
        case Kind::positional:
            // Tested before `required`, so a repeated positional reads "path [path ...]" whatever
            // that field holds.
            if (argument.repeated) return metavar(argument) + " [" + metavar(argument) + " ...]";
            return argument.required ? metavar(argument) : "[" + metavar(argument) + "]";
        case Kind::option: return "[" + argument.names.front() + " " + metavar(argument) + "]";
        default: return "[" + argument.names.front() + "]";
    }
}

std::string OptionParser::invocation(const Argument& argument) const {
    if (argument.kind == Kind::positional) return metavar(argument);
    std::string text;
    for (const auto& name : argument.names) text += (text.empty() ? "" : ", ") + name;
    // The value's name is written once, after the last name: "-m, --mode {schema,content,full}".
    return argument.kind == Kind::option ? text + " " + metavar(argument) : text;
}

// Options first, then positionals; a line too long for the terminal is
// wrapped with the positionals starting a line of their own.
std::string OptionParser::usage() const {
    std::vector<std::string> option_parts, positional_parts;
    for (const auto& argument : arguments_)
        (argument.kind == Kind::positional ? positional_parts : option_parts).push_back(usage_part(argument));

    const std::string prefix = "usage: " + program_;
    std::string one_line = prefix;
    for (const auto* parts : {&option_parts, &positional_parts})
        for (const auto& part : *parts) one_line += " " + part;
    // The line break is not counted, so a usage of exactly 78 characters still stays on one line.
    if (one_line.size() <= TEXT_WIDTH) return one_line + "\n";

    // Lines continue under the first part: "usage: dcc-validate" has 19 characters, so the indent
    // is 20 blanks.
    const std::string indent(prefix.size() + 1, ' ');
    auto lines = fill_lines(option_parts, indent, prefix + " ");
    // The indent is passed as the prefix too, because fill_lines() does not indent its first line
    // by itself.
    for (auto& line : fill_lines(positional_parts, indent, indent)) lines.push_back(std::move(line));
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::string OptionParser::help() const {
    std::size_t longest = 0;
    for (const auto& argument : arguments_) longest = std::max(longest, invocation(argument).size() + ITEM_INDENT);
    // `longest` includes the item indent and 2 is the smallest gap before the text. With "-h,
    // --help" as the longest item this is 10 + 2 + 2 = 14; an item of 32 characters would need 36
    // and is held at 24.
    const std::size_t help_position = std::min(longest + 2, MAX_HELP_POSITION);
    const std::size_t help_width = std::max<std::size_t>(TEXT_WIDTH - help_position, 11);

    auto item = [&](const Argument& argument) {
        std::string header = std::string(ITEM_INDENT, ' ') + invocation(argument);
        const auto lines = wrap(argument.help, help_width);
        if (lines.empty()) return header + "\n";
        // At the cap of 24, a header of up to 22 characters, indent included, shares its line with
        // the text. A longer one stands alone and its text starts on the next line at the same
        // column.
        std::string text = header.size() + 2 <= help_position
                               ? header + std::string(help_position - header.size(), ' ') + lines.front() + "\n"
                               : header + "\n" + std::string(help_position, ' ') + lines.front() + "\n";
        for (std::size_t i = 1; i < lines.size(); ++i) text += std::string(help_position, ' ') + lines[i] + "\n";
        return text;
    };

    std::string positionals, options;
    for (const auto& argument : arguments_) (argument.kind == Kind::positional ? positionals : options) += item(argument);

    std::string text = usage();
    if (!description_.empty()) {
        text += "\n";
        for (const auto& line : wrap(description_, TEXT_WIDTH)) text += line + "\n";
    }
    if (!positionals.empty()) text += "\npositional arguments:\n" + positionals;
    text += "\noptions:\n" + options;
    return text;
}

}  // namespace calyra::cli
