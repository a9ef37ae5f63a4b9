#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::cli {

// Whether a positional argument must be given, and how often: `one_or_more`
// takes every remaining positional word ("path [path ...]").
enum class Presence { required, optional, one_or_more };

// What an option or positional may hold besides its names and help text.
struct ArgumentSettings {
    std::optional<std::string> default_value = {};  // the value when it is not given
    std::vector<std::string> choices = {};     // the allowed values; empty allows any
    std::string metavar = {};                   // the value's name in help texts
};

// The outcome of OptionParser::parse. Arguments are named by their
// destination: a positional by its name, an option or flag by its first
// long name without dashes and with '-' as '_' ("--ignore-cache" ->
// "ignore_cache"), or by its short letter when it has no long name.
class ParsedArguments {
public:
    // The value given on the command line, else the default, else nothing.
    const std::optional<std::string>& get(std::string_view name) const;
    // The same as get(), with an empty text for nothing.
    std::string value(std::string_view name) const;
    // Whether the flag, option or positional appeared on the command line.
    bool given(std::string_view name) const;
    // Every value of a Presence::one_or_more positional, in command-line order.
    const std::vector<std::string>& values(std::string_view name) const;

private:
    friend class OptionParser;
    std::map<std::string, std::optional<std::string>, std::less<>> values_;
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
    std::set<std::string, std::less<>> given_;
};

// What parsing gave: the arguments, or the exit status of a parse that
// ended early (help or the version shown, a usage error reported).
struct ParseResult {
    std::optional<ParsedArguments> arguments;
    int exit_status = 0;

    explicit operator bool() const { return arguments.has_value(); }
    const ParsedArguments& operator*() const { return *arguments; }
    const ParsedArguments* operator->() const { return &*arguments; }
};

// A command's option parser in the manner of Python's argparse: "-h" and
// "--help" print the help text to `out` (exit status 0); "--version" given
// without a value prints "<program> (Calyra) <version>" to `out` (status
// 0); a usage error prints the usage line and "<program>: error: <what>"
// to `err` (status 2). Values are taken from the next word, after '='
// ("--mode=full") or glued to a short name ("-mfull"); any unambiguous
// prefix of a long name is accepted ("--ign" for "--ignore-cache").
//
//     OptionParser parser("dcc-validate", "Validates a DCC file.");
//     parser.add_positional("dcc_file", "The DCC file.");
//     parser.add_option({"-m", "--mode"}, "Validation mode.",
//                       {.default_value = "schema", .choices = {"schema", "content", "full"}});
//     parser.add_flag({"--ignore-cache"}, "Fetch the schema again.");
//     const ParseResult args = parser.parse(words, out, err);
//     if (!args) return args.exit_status;
//     args->value("mode"); args->given("ignore_cache");
class OptionParser {
public:
    OptionParser(std::string program, std::string description);

    void add_positional(std::string name, std::string help, Presence presence = Presence::required,
                        ArgumentSettings settings = {});
    // `names` are short ("-m") and/or long ("--mode") forms; the option takes one value.
    void add_option(std::vector<std::string> names, std::string help, ArgumentSettings settings = {});
    // A switch without a value.
    void add_flag(std::vector<std::string> names, std::string help);

    ParseResult parse(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) const;

    // The same on std::cout and std::cerr, throwing ParserExit when the
    // parse ends early: the form of commands that are not functions of
    // their streams yet.
    ParsedArguments parse(const std::vector<std::string>& words) const;

    // "usage: <program> [-h] ..." with its line break(s).
    std::string usage() const;
    // The usage, the description and both argument sections.
    std::string help() const;

    const std::string& program() const { return program_; }

private:
    enum class Kind { help, flag, option, positional };
    // Ends a parse early with the text to show: on `out` for status 0, on `err` otherwise.
    struct Stop {
        int status;
        std::string text;
    };
    struct Argument {
        Kind kind;
        std::vector<std::string> names;
        std::string dest;
        std::string help;
        ArgumentSettings settings;
        bool required = false;
        bool repeated = false;  // a positional that takes all remaining words
    };

    const Argument* find_long(std::string_view name) const;
    const Argument* find_short(char letter) const;
    std::vector<std::string> normalise(const std::vector<std::string>& words) const;
    void take_long(const std::vector<std::string>& words, std::size_t& i, std::vector<std::string>& tokens) const;
    void take_short(const std::vector<std::string>& words, std::size_t& i, std::vector<std::string>& tokens) const;
    void take_value(const Argument& option, const std::vector<std::string>& words, std::size_t& i,
                    std::vector<std::string>& tokens) const;
    const Argument* find_declared(std::string_view name) const;
    ParsedArguments assign(const std::vector<std::string>& tokens, std::vector<std::string>& unrecognised) const;
    void check(const ParsedArguments& parsed, const std::vector<std::string>& unrecognised) const;

    [[noreturn]] void show_help() const;
    [[noreturn]] void show_version() const;
    [[noreturn]] void fail(const std::string& what) const;

    std::string metavar(const Argument& argument) const;
    std::string usage_part(const Argument& argument) const;
    std::string invocation(const Argument& argument) const;
    static std::string display_name(const Argument& argument);

    std::string program_;
    std::string description_;
    std::vector<Argument> arguments_;
};

}  // namespace calyra::cli
