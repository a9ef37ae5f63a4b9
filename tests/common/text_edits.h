#pragma once

#include <gtest/gtest.h>

#include <string>

namespace calyra::testing {

// `text` with its first `from` replaced by `to`. A missing `from` fails the
// test: a fixture edit that finds nothing would test the unchanged text.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// `text` with every `from` replaced by `to`.
inline std::string replaced_everywhere(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace calyra::testing
