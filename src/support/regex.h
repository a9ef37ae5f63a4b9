#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra {

// One match of a Regex: offsets of the whole match (group 0) and of every
// capture group inside the searched text, which must outlive the match.
class RegexMatch {
public:
    RegexMatch(std::string_view subject, std::vector<std::pair<std::size_t, std::size_t>> spans)
        : subject_(subject), spans_(std::move(spans)) {}

    // Number of groups including group 0.
    std::size_t size() const { return spans_.size(); }
    bool matched(std::size_t group = 0) const;
    // The group's text; empty when the group took no part in the match.
    std::string_view group(std::size_t group = 0) const;
    std::size_t start(std::size_t group = 0) const { return spans_.at(group).first; }
    std::size_t end(std::size_t group = 0) const { return spans_.at(group).second; }

private:
    std::string_view subject_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// A compiled PCRE2 pattern working on UTF-8 text, with \w, \s and \d in
// their Unicode sense. Invalid UTF-8 in a subject never fails a search: the
// bad bytes simply match nothing but themselves.
class Regex {
public:
    enum Flags : unsigned { none = 0, ignore_case = 1, multiline = 2, dot_all = 4 };

    // Throws ValueError when the pattern does not compile.
    explicit Regex(std::string_view pattern, unsigned flags = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Leftmost match starting at or after `start`.
    std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
    // Match that begins exactly at the start of the subject.
    std::optional<RegexMatch> match(std::string_view subject) const;
    // Match that spans the whole subject.
    std::optional<RegexMatch> full_match(std::string_view subject) const;
    // All non-overlapping matches, left to right.
    std::vector<RegexMatch> find_all(std::string_view subject) const;

private:
    std::optional<RegexMatch> run(std::string_view subject, std::size_t start, unsigned options) const;

    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace calyra
