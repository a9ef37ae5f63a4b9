#pragma once

#include <cstddef>

namespace calyra::xml {

// A place in a document's text: line and column, both from 1. Lines end at
// LF, CR LF or CR; columns count characters (Unicode code points).
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

}  // namespace calyra::xml
