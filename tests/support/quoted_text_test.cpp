/*
 * Checks that control characters and line separators become visible escapes while other text
 * passes unchanged.
 */
#include "support/quoted_text.h"

#include <gtest/gtest.h>

namespace calyra {
namespace {

TEST(QuotedText, ControlCharactersAreWrittenOut) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // U+2027 and U+202A are the direct neighbours of the two escaped separators and must stay,
    // which pins both ends of that range.
    const Case cases[] = {
        {"plain \\metre «x» ü", "plain \\metre «x» ü"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'), "\\u0001\\u001f\\u007f\\u0000"},
        {"next\u0085line\u2028sep\u2029para\u00a0nbsp", "next\\u0085line\\u2028sep\\u2029para\u00a0nbsp"},
        {"\u00a9\u2027\u202a", "\u00a9\u2027\u202a"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control_characters(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace calyra
