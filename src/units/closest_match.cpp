#include <algorithm>
#include <array>
#include <string>

#include <boost/container/small_vector.hpp>

#include "units/dsi_parser.h"
#include "units/unit_mapping.h"
#include "support/utf8.h"

namespace calyra::units {

namespace {

constexpr std::size_t CUTOFF_PERCENT = 66;
constexpr double SUGGESTION_CUTOFF = CUTOFF_PERCENT / 100.0;
constexpr std::size_t MAX_SUGGESTIONS = 3;

// Keywords and most identifiers fit inline, so that matching an
// unrecognised identifier against every keyword allocates nothing.
using CodePoints = boost::container::small_vector<char32_t, 32>;

// Code points of a UTF-8 text; a byte that starts no valid sequence stands
// for itself, above the Unicode range, so it matches only the same byte.
CodePoints code_points(std::string_view text) {
    CodePoints points;
    points.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (auto point = utf8::decode(text, i)) {
            points.push_back(*point);
        } else {
            points.push_back(0x110000 + static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return points;
}

struct Block {
    std::size_t first_start, second_start, length;
};

// The two rows of the longest-run table, kept for all the matches of one pair of texts.
using RunLengths = boost::container::small_vector<std::size_t, 80>;

// The longest common run of first[a_lo, a_hi) and second[b_lo, b_hi): the
// earliest in `first`, then the earliest in `second`.
Block longest_match(std::u32string_view first, std::u32string_view second, std::size_t a_lo, std::size_t a_hi,
                    std::size_t b_lo, std::size_t b_hi, RunLengths& rows) {
    Block best{a_lo, b_lo, 0};
    // run[x + 1]: length of the common run ending at first[i] and second[b_lo + x].
    std::size_t width = b_hi - b_lo + 1;
    rows.assign(2 * width, 0);
    std::size_t* previous = rows.data();
    std::size_t* current = previous + width;
    for (std::size_t i = a_lo; i < a_hi; ++i) {
        for (std::size_t j = b_lo; j < b_hi; ++j) {
            std::size_t k = first[i] == second[j] ? previous[j - b_lo] + 1 : 0;
            current[j - b_lo + 1] = k;
            if (k > best.length) best = {i + 1 - k, j + 1 - k, k};
        }
        std::swap(previous, current);
    }
    return best;
}

std::size_t matched_characters(std::u32string_view first, std::u32string_view second) {
    std::size_t matched = 0;
    RunLengths rows;
    boost::container::small_vector<std::array<std::size_t, 4>, 16> pending;
    pending.push_back({0, first.size(), 0, second.size()});
    while (!pending.empty()) {
        auto [a_lo, a_hi, b_lo, b_hi] = pending.back();
        pending.pop_back();
        if (a_lo >= a_hi || b_lo >= b_hi) continue;
        Block block = longest_match(first, second, a_lo, a_hi, b_lo, b_hi, rows);
        if (block.length == 0) continue;
        matched += block.length;
        pending.push_back({a_lo, block.first_start, b_lo, block.second_start});
        pending.push_back({block.first_start + block.length, a_hi, block.second_start + block.length, b_hi});
    }
    return matched;
}

// How often each character occurs in a text, by a bucket of its code
// point: ASCII characters have one each, all others share the last. Shared
// buckets can only raise the counts below, which keeps them upper bounds.
using CharacterCounts = std::array<std::size_t, 128>;

std::size_t bucket_of(char32_t point) { return point < 127 ? point : 127; }

// A character bucket of a keyword and how often it occurs there.
struct BucketCount {
    std::size_t bucket;
    std::size_t count;
};

std::vector<BucketCount> bucket_counts(std::u32string_view letters) {
    std::vector<BucketCount> counts;
    for (char32_t letter : letters) {
        auto same = std::ranges::find(counts, bucket_of(letter), &BucketCount::bucket);
        if (same == counts.end())
            counts.push_back({bucket_of(letter), 1});
        else
            ++same->count;
    }
    return counts;
}

// How many characters a keyword can share with the text counted in
// `text_counts`, with repetition: no sequence of matching blocks can cover more.
std::size_t shared_characters(const std::vector<BucketCount>& keyword, const CharacterCounts& text_counts) {
    std::size_t shared = 0;
    for (const auto& [bucket, count] : keyword) shared += std::min(count, text_counts[bucket]);
    return shared;
}

double ratio_of(std::size_t matched, std::size_t total) {
    return total == 0 ? 1.0 : 2.0 * static_cast<double>(matched) / static_cast<double>(total);
}

// Whether the ratio of `matched` characters can reach the cutoff, in whole
// numbers: the ratio equals the cutoff exactly or differs from it by far
// more than a rounding error, so this agrees with comparing ratio_of.
bool reaches_cutoff(std::size_t matched, std::size_t total) {
    return total == 0 || 200 * matched >= CUTOFF_PERCENT * total;
}

std::u32string_view view_of(const CodePoints& points) { return {points.data(), points.size()}; }

// A keyword that may be suggested, with its code points as the matching needs them.
struct Candidate {
    std::string text;
    std::u32string letters;
    std::vector<BucketCount> counts;
};

const std::vector<Candidate>& suggestion_candidates() {
    static const auto candidates = [] {
        std::vector<std::string> words;
        for (const auto& [keyword, latex] : PREFIX_TO_LATEX_MAP) words.push_back(keyword);
        for (const auto& [keyword, latex] : DSI_UNIT_TO_LATEX_MAP) words.push_back(keyword);
        words.push_back("tothe");
        words.push_back("per");
        std::vector<Candidate> prepared;
        for (auto& word : words) {
            auto points = code_points(word);
            std::u32string letters(view_of(points));
            auto counts = bucket_counts(letters);
            prepared.push_back({std::move(word), std::move(letters), std::move(counts)});
        }
        return prepared;
    }();
    return candidates;
}

}  // namespace

double similarity_ratio(std::string_view first, std::string_view second) {
    auto a = code_points(first);
    auto b = code_points(second);
    return ratio_of(matched_characters(view_of(a), view_of(b)), a.size() + b.size());
}

std::vector<std::string> get_closest_str(std::string_view identifier) {
    auto points = code_points(identifier);
    std::u32string_view word = view_of(points);
    CharacterCounts word_counts{};
    for (char32_t point : word) ++word_counts[bucket_of(point)];
    // Candidates are distinct texts, so ratio and text order them fully.
    boost::container::small_vector<std::pair<double, const std::string*>, 16> scored;
    for (const auto& candidate : suggestion_candidates()) {
        std::size_t total = candidate.letters.size() + word.size();
        // Two cheap upper bounds first: no more characters can match than the
        // shorter text has, nor more than the texts share. Skipping hopeless
        // candidates keeps long or odd identifiers cheap.
        if (!reaches_cutoff(std::min(candidate.letters.size(), word.size()), total)) continue;
        if (!reaches_cutoff(shared_characters(candidate.counts, word_counts), total)) continue;
        double ratio = ratio_of(matched_characters(candidate.letters, word), total);
        if (ratio >= SUGGESTION_CUTOFF) scored.emplace_back(ratio, &candidate.text);
    }
    std::size_t count = std::min(scored.size(), MAX_SUGGESTIONS);
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(count), scored.end(),
                      [](const auto& a, const auto& b) {
                          if (a.first != b.first) return a.first > b.first;
                          return *a.second > *b.second;
                      });
    std::vector<std::string> best;
    best.reserve(count);
    for (std::size_t i = 0; i < count; ++i) best.push_back(*scored[i].second);
    return best;
}

}  // namespace calyra::units
