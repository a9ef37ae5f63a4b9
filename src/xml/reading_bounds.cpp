/*
 * Builds the error for too deep nesting but leaves throwing to the caller; the position goes into
 * the message and, through place(), to the constructor separately.
 */
#include "xml/reading_bounds.h"

namespace calyra::xml {

ReadingBoundExceeded nesting_bound_exceeded(int bound, std::size_t line, std::size_t column) {
    return ReadingBoundExceeded("The XML text exceeds the nesting bound: elements nest more than " +
                                std::to_string(bound) + " levels deep (line " + std::to_string(line) +
                                ", column " + std::to_string(column) + ").",
                                place(line, column));
}

}  // namespace calyra::xml
