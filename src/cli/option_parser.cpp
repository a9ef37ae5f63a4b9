/*
 * Parses command lines in the manner of argparse, in two passes over the words. `normalise`
 * expands abbreviations, splits joined short options and gives each value a word of its own;
 * `assign` then distributes those words over the declared arguments, and `check` judges the
 * result. Help, version and every usage error travel as a thrown `Stop`, which `parse` turns into
 * output and an exit status. The declarations are not changed by parsing, so the argument pointers
 * handed around stay valid throughout.
 */
#include "cli/option_parser.h"

#include <algorithm>
#include <ostream>

#include "calyra/version.h"
#include "calyra/errors.h"
#include "support/text.h"

namespace calyra::cli {

namespace {

// The size test keeps a bare "--", which ends the options, from counting as a name.
bool is_long_name(std::string_view word) { return word.size() > 2 && word.starts_with("--"); }

// Accepts "-5", "-1.5" and "-.5", but not "-5.", "-1e3" or "-" alone. For "-.5" the part before
// the dot is empty, which `all_of` lets pass, while at least one digit has to follow the dot.
bool is_negative_number(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') return false;
    std::string_view rest = word.substr(1);
    const auto dot = rest.find('.');
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dot == std::string_view::npos) return digits(rest);
    return digits(rest.substr(0, dot)) && dot + 1 < rest.size() && digits(rest.substr(dot + 1));
}

// Whether a word would be read as an option rather than as a value.
bool looks_like_option(std::string_view word) {
    // A single "-" is a value, which is what lets "--output -" name standard output. A bare "--"
    // does count as an option here, so it is never taken as an option's value.
    return word.size() > 1 && word[0] == '-' && !is_negative_number(word);
}

// Uses the first long name, so {"-o", "--output"} gives "output" and "--no-cache" gives
// "no_cache"; with short names only, the first one loses its dash. At least one name is required.
std::string destination(const std::vector<std::string>& names) {
    auto long_name = std::find_if(names.begin(), names.end(), [](const auto& name) { return is_long_name(name); });
    std::string dest = long_name != names.end() ? long_name->substr(2) : names.front().substr(1);
    std::replace(dest.begin(), dest.end(), '-', '_');
    return dest;
}

// Whether the word after position `i` can be the value of the option at `i`.
bool value_follows(const std::vector<std::string>& words, std::size_t i) {
    return i + 1 < words.size() && !looks_like_option(words[i + 1]);
}

}  // namespace

// Tells two cases apart: an undeclared name is a mistake in the calling command and throws, while
// a declared argument without value or default gives an empty optional. The reference lives as
// long as this object.
const std::optional<std::string>& ParsedArguments::get(std::string_view name) const {
    auto found = values_.find(name);
    if (found == values_.end()) throw RuntimeError("No argument named '" + std::string(name) + "' was declared.");
    return found->second;
}

// An argument that is absent and one given as an empty text look the same here; use `get` where
// the difference matters.
std::string ParsedArguments::value(std::string_view name) const { return get(name).value_or(""); }

bool ParsedArguments::given(std::string_view name) const {
    get(name);  // refuses undeclared names
    // A default does not count: this holds only for arguments that stood on the command line.
    return given_.contains(name);
}

// Only repeated arguments have a list, so asking for any other one throws even when it is
// declared.
const std::vector<std::string>& ParsedArguments::values(std::string_view name) const {
    auto found = lists_.find(name);
    if (found == lists_.end())
        throw RuntimeError("No argument named '" + std::string(name) + "' takes several values.");
    return found->second;
}

OptionParser::OptionParser(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {
    // Declared in the constructor, so every parser knows help without the command adding it.
    arguments_.push_back({Kind::help, {"-h", "--help"}, "help", "show this help message and exit", {}, false});
}

void OptionParser::add_positional(std::string name, std::string help, Presence presence, ArgumentSettings settings) {
    // Copied before `name` is moved into the list of names on the next line. A positional keeps
    // its name unchanged, without the dash replacement that options get.
    std::string dest = name;
    // `one_or_more` sets both marks, required and repeated; only `optional` lifts the requirement.
    arguments_.push_back({Kind::positional, {std::move(name)}, std::move(dest), std::move(help), std::move(settings),
                          presence != Presence::optional, presence == Presence::one_or_more});
}

void OptionParser::add_option(std::vector<std::string> names, std::string help, ArgumentSettings settings) {
    std::string dest = destination(names);
    // The false here means that an option is never required, so a command that insists on one has
    // to check for it after parsing.
    arguments_.push_back({Kind::option, std::move(names), std::move(dest), std::move(help), std::move(settings), false});
}

void OptionParser::add_flag(std::vector<std::string> names, std::string help) {
    std::string dest = destination(names);
    arguments_.push_back({Kind::flag, std::move(names), std::move(dest), std::move(help), {}, false});
}

// Returns either the arguments with status 0 or no arguments with the status the program should
// end with. Status 0 without arguments means that help or the version was shown.
ParseResult OptionParser::parse(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) const {
    try {
        std::vector<std::string> unrecognised;
        ParsedArguments parsed = assign(normalise(words), unrecognised);
        check(parsed, unrecognised);
        return {std::move(parsed), 0};
    } catch (const Stop& stop) {
        if (stop.status == 0) {
            out << stop.text << std::flush;
        } else {
            // Flushed first so that earlier output appears ahead of the error message when both
            // streams end in the same place.
            out.flush();
            err << stop.text << std::flush;
        }
        return {std::nullopt, stop.status};
    }
}

// Accepts any unambiguous beginning of a long name: with the options of dcc-fill, "--form" finds
// "--format".
const OptionParser::Argument* OptionParser::find_long(std::string_view name) const {
    std::vector<const Argument*> matches;
    std::vector<std::string> match_names;
    for (const auto& argument : arguments_) {
        for (const auto& candidate : argument.names) {
            if (!is_long_name(candidate) || !candidate.starts_with(name)) continue;
            // A complete name wins at once, even when it is also the beginning of a longer one.
            if (candidate == name) return &argument;
            matches.push_back(&argument);
            match_names.push_back(candidate);
        }
    }
    if (matches.size() > 1)
        fail("ambiguous option: " + std::string(name) + " could match " + joined(match_names, ", "));
    return matches.empty() ? nullptr : matches.front();
}

const OptionParser::Argument* OptionParser::find_short(char letter) const {
    const std::string name{'-', letter};
    for (const auto& argument : arguments_)
        if (std::find(argument.names.begin(), argument.names.end(), name) != argument.names.end()) return &argument;
    return nullptr;
}

// Rewrites the words into the plain forms assign() reads: full long names,
// one short name per word, every value in a word of its own. Help, flags
// given a value and options without one are dealt with here.
std::vector<std::string> OptionParser::normalise(const std::vector<std::string>& words) const {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // From "--" on the words are copied untouched, marker included, because `assign` needs
            // it to treat the rest as positional.
            tokens.insert(tokens.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        // Long names have to be tested first, since they would pass the more general test for
        // options as well. Negative numbers and "-" fail both and stay plain words.
        if (is_long_name(word))
            take_long(words, i, tokens);
        else if (looks_like_option(word))
            take_short(words, i, tokens);
        else
            tokens.push_back(word);
    }
    return tokens;
}

// `i` is shared with the loop in `normalise` and moves forward when the next word is used up as a
// value.
void OptionParser::take_long(const std::vector<std::string>& words, std::size_t& i,
                             std::vector<std::string>& tokens) const {
    const std::string& word = words[i];
    // "--version" shows the program's version, unless it is an option of
    // this command and its value follows ("dcc-validate c.xml --version 3.3.0").
    if (word == "--version" && (!find_declared(word) || !value_follows(words, i))) show_version();
    // Without "=" the position is `npos`, and the substring below is then the whole word.
    const auto equals = word.find('=');
    const Argument* argument = find_long(std::string_view(word).substr(0, equals));
    if (!argument) {
        tokens.push_back(word);  // reported as unrecognised once parsing ends
        return;
    }
    // Ends parsing on the spot, so mistakes in later words go unmentioned, while one found in an
    // earlier word is reported instead of the help.
    if (argument->kind == Kind::help) show_help();
    if (argument->kind == Kind::flag) {
        if (equals != std::string::npos)
            fail("argument " + display_name(*argument) + ": ignored explicit argument '" + word.substr(equals + 1) +
                 "'");
        tokens.push_back(argument->names.front());
        return;
    }
    if (equals == std::string::npos) return take_value(*argument, words, i, tokens);
    // The first declared name stands for all of them: "--output=x" becomes "-o" and "x". A value
    // joined by "=" may be empty, start with a dash or contain further "=" signs, since only the
    // first one splits the word.
    tokens.push_back(argument->names.front());
    tokens.push_back(word.substr(equals + 1));
}

void OptionParser::take_short(const std::vector<std::string>& words, std::size_t& i,
                              std::vector<std::string>& tokens) const {
    const std::string& word = words[i];
    // Flags may be joined in one word; the first letter that takes a value ends the loop, because
    // the rest of the word belongs to it.
    for (std::size_t letter = 1; letter < word.size(); ++letter) {
        const Argument* argument = find_short(word[letter]);
        if (!argument && letter == 1) {
            tokens.push_back(word);  // reported as unrecognised once parsing ends
            return;
        }
        // The letter before is known to be a declared flag, otherwise the loop would have ended,
        // so the lookup cannot give null.
        if (!argument)
            fail("argument " + display_name(*find_short(word[letter - 1])) + ": ignored explicit argument '" +
                 word.substr(letter) + "'");
        if (argument->kind == Kind::help) show_help();
        if (argument->kind == Kind::flag) {
            tokens.push_back(argument->names.front());
            continue;
        }
        // The value is glued on ("-mfull"), given after '=' ("-m=full", "-m=") or the next word.
        std::string rest = word.substr(letter + 1);
        // Removes a single "=": "-f=json" and "-fjson" both give "json", and "-o=" gives an empty
        // value.
        const bool explicit_value = rest.starts_with('=');
        if (rest.empty()) return take_value(*argument, words, i, tokens);
        tokens.push_back(argument->names.front());
        tokens.push_back(explicit_value ? rest.substr(1) : rest);
        return;
    }
}

void OptionParser::take_value(const Argument& option, const std::vector<std::string>& words, std::size_t& i,
                              std::vector<std::string>& tokens) const {
    if (!value_follows(words, i))
        fail("argument " + display_name(option) + ": expected one argument");
    tokens.push_back(option.names.front());
    // Advancing `i` marks the word as used, so that `normalise` does not read the value again as a
    // word of its own.
    tokens.push_back(words[++i]);
}

// Matches whole names only, short or long, unlike `find_long`, which also accepts beginnings.
const OptionParser::Argument* OptionParser::find_declared(std::string_view name) const {
    for (const auto& argument : arguments_)
        if (std::find(argument.names.begin(), argument.names.end(), name) != argument.names.end()) return &argument;
    return nullptr;
}

// Hands the normalised words to the declared arguments: an option name
// takes the word after it, the last one given wins; other words fill the
// positionals in order, a repeated one taking all that are left; after
// "--" every word is positional. Words that fit nothing are kept in
// `unrecognised` and reported after the other checks.
ParsedArguments OptionParser::assign(const std::vector<std::string>& tokens,
                                     std::vector<std::string>& unrecognised) const {
    ParsedArguments parsed;
    std::vector<const Argument*> positionals;
    for (const auto& argument : arguments_) {
        if (argument.kind == Kind::help) continue;
        // Every argument gets an entry, with or without a default, so that `ParsedArguments::get`
        // can tell one not given from one never declared.
        parsed.values_[argument.dest] = argument.settings.default_value;
        // The bare lookup creates an empty list, so `values` works even when no word was given.
        if (argument.repeated) parsed.lists_[argument.dest];
        if (argument.kind == Kind::positional) positionals.push_back(&argument);
    }

    auto next_positional = positionals.begin();
    bool options_ended = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (!options_ended && token == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && looks_like_option(token)) {
            const Argument* argument = find_declared(token);
            if (!argument) {
                unrecognised.push_back(token);
                continue;
            }
            parsed.given_.insert(argument->dest);
            // Relies on `normalise` having put a value after every option; raw words could run
            // past the end here. The value is taken without a look at its form, so one starting
            // with a dash is kept.
            if (argument->kind == Kind::option) parsed.values_[argument->dest] = tokens[++i];
            continue;
        }
        if (next_positional == positionals.end()) {
            unrecognised.push_back(token);
            continue;
        }
        const Argument& positional = **next_positional;
        parsed.given_.insert(positional.dest);
        parsed.values_[positional.dest] = token;
        // A repeated positional never gives up its place, so one declared after it would receive
        // nothing. Its single value is the last word, while the list holds them all.
        if (positional.repeated)
            parsed.lists_[positional.dest].push_back(token);
        else
            ++next_positional;
    }
    return parsed;
}

// The checks that follow the assignment, in the order argparse makes them.
void OptionParser::check(const ParsedArguments& parsed, const std::vector<std::string>& unrecognised) const {
    for (const auto& argument : arguments_) {
        const auto& choices = argument.settings.choices;
        // Defaults are not compared with the choices, since only arguments that were given are
        // checked. This also guarantees that the value read below exists: flags have none, but
        // they have no choices either.
        if (choices.empty() || !parsed.given_.contains(argument.dest)) continue;
        const std::string& value = *parsed.values_.at(argument.dest);
        if (std::find(choices.begin(), choices.end(), value) != choices.end()) continue;
        std::vector<std::string> quoted;
        for (const auto& choice : choices) quoted.push_back("'" + choice + "'");
        fail("argument " + display_name(argument) + ": invalid choice: '" + value + "' (choose from " +
             joined(quoted, ", ") + ")");
    }
    // All missing arguments are gathered into one message. Unknown words come last, so a mistyped
    // option beside a missing file is reported as the missing file.
    std::vector<std::string> missing;
    for (const auto& argument : arguments_)
        if (argument.required && !parsed.given_.contains(argument.dest)) missing.push_back(argument.dest);
    if (!missing.empty()) fail("the following arguments are required: " + joined(missing, ", "));
    if (!unrecognised.empty()) fail("unrecognized arguments: " + joined(unrecognised, " "));
}

// Throws instead of printing, so the callers need no return after it and nothing that follows is
// carried out.
void OptionParser::show_help() const { throw Stop{0, help()}; }

void OptionParser::show_version() const {
    throw Stop{0, program_ + " (" + std::string(APPLICATION_NAME) + ") " + std::string(release_version) + "\n"};
}

// Status 2 is what sends the text to the error stream in `parse`; the message starts with the
// usage, then for example "dcc-fill: error: ".
void OptionParser::fail(const std::string& what) const { throw Stop{2, usage() + program_ + ": error: " + what + "\n"}; }

// Joins all names of an argument, giving "-o/--output" in messages whichever form was typed.
std::string OptionParser::display_name(const Argument& argument) { return joined(argument.names, "/"); }

}  // namespace calyra::cli
