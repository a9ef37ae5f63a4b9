#pragma once

// Bounds that every reader of untrusted XML text keeps, whatever it builds.

#include <cstddef>
#include <string>

#include "calyra/errors.h"
#include "xml/text_error.h"

namespace calyra::xml {

// Elements may nest at most this deep; deeper documents are refused before
// they are built, whatever the reader makes of them. One bound for every
// reader, so that a document one command accepts is not refused by the
// next: deep enough for any real certificate (a few dozen levels), shallow
// enough for the recursive walks over what the readers build.
inline constexpr int MAX_NESTING_DEPTH = 5000;

// Entities may make at most this many times the size of the text, and at
// least ENTITY_EXPANSION_ALLOWANCE characters, of text (as libxml2 bounds
// its amplification).
inline constexpr std::size_t ENTITY_AMPLIFICATION_FACTOR = 5;
inline constexpr std::size_t ENTITY_EXPANSION_ALLOWANCE = 1'000'000;

// How many times entities may be expanded, however little each makes.
inline constexpr std::size_t ENTITY_EXPANSION_LIMIT = 10'000;

// A text that goes beyond one of the bounds above. Well-formed or not, it
// is not read.
class ReadingBoundExceeded : public TextError {
public:
    using TextError::TextError;
};

// "The XML text exceeds the nesting bound: ..." naming the bound and where.
ReadingBoundExceeded nesting_bound_exceeded(int bound, std::size_t line, std::size_t column);

}  // namespace calyra::xml
