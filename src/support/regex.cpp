// Wraps PCRE2: the constructor compiles a pattern once, and search, match, full_match and find_all
// all end in run, differing only in start offset and anchoring. run copies the offsets out of
// PCRE2's match data into a RegexMatch, which views the subject instead of copying it. The code
// unit width must be defined before pcre2.h is included, because that header chooses its function
// names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/regex.h"

#include <pcre2.h>

#include <string>

#include "calyra/errors.h"

namespace calyra {

// Owns the compiled pattern. pcre2_code_free accepts null, so a failed compile needs no special
// case.
struct Regex::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

// A group can exist in the pattern and still be unset, as group 1 is when "(a)|b" matches "b".
bool RegexMatch::matched(std::size_t group) const {
    return group < spans_.size() && spans_[group].first != PCRE2_UNSET;
}

std::string_view RegexMatch::group(std::size_t group) const {
    if (!matched(group)) return {};
    const auto& span = spans_[group];
    return subject_.substr(span.first, span.second - span.first);
}

Regex::Regex(std::string_view pattern, unsigned flags) : compiled_(std::make_unique<Compiled>()) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & ignore_case) options |= PCRE2_CASELESS;
    if (flags & multiline) options |= PCRE2_MULTILINE;
    if (flags & dot_all) options |= PCRE2_DOTALL;

    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                    &error_code, &error_offset, nullptr);
    if (!compiled_->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error_code, buffer, sizeof buffer);
        throw ValueError("Invalid regular expression at offset " + std::to_string(error_offset) + ": " +
                         reinterpret_cast<const char*>(buffer));
    }
    // The result is ignored because JIT only adds speed: without it pcre2_match interprets the
    // pattern.
    pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here, where Compiled is complete, since unique_ptr needs the whole type to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::run(std::string_view subject, std::size_t start, unsigned options) const {
    // Also ends find_all, whose start moves one past the end after an empty match there.
    if (start > subject.size()) return std::nullopt;
    // Sized from the pattern, so every group has a pair and a successful match never returns 0.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
    int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                         options, data, nullptr);
    std::optional<RegexMatch> result;
    if (rc > 0) {
        uint32_t pairs = pcre2_get_ovector_count(data);
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        for (uint32_t i = 0; i < pairs; ++i) spans.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
        result.emplace(subject, std::move(spans));
    }
    pcre2_match_data_free(data);
    // Checked after the match data is freed, so the throw does not leak it. No match is an
    // ordinary empty result.
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH)
        throw RuntimeError("Regular expression match failed with code " + std::to_string(rc));
    return result;
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
    return run(subject, start, 0);
}

std::optional<RegexMatch> Regex::match(std::string_view subject) const { return run(subject, 0, PCRE2_ANCHORED); }

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
    return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

// Example: "a*" on "baa" gives (0,0), (1,3) and (3,3); the next start, 4, lies past the subject
// and stops the loop.
std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    std::size_t start = 0;
    while (auto found = search(subject, start)) {
        std::size_t end = found->end();
        if (end == found->start()) {
            // Step over one whole UTF-8 character after an empty match.
            ++end;
            while (end < subject.size() && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) ++end;
        }
        matches.push_back(std::move(*found));
        start = end;
    }
    return matches;
}

}  // namespace calyra
