#pragma once

#include <optional>
#include <string>
#include <utility>

#include "calyra/errors.h"
#include "xml/text_position.h"

namespace calyra::xml {

// A text that could not be read as XML, with the place the reader stopped
// at as a field (the message names it too), absent where no place is known.
class TextError : public ValueError {
public:
    explicit TextError(const std::string& message, std::optional<TextPosition> position = std::nullopt)
        : ValueError(message), position_(position) {}

    const std::optional<TextPosition>& position() const { return position_; }

private:
    std::optional<TextPosition> position_;
};

// The place of a reader's line and column, when the reader knows one.
inline std::optional<TextPosition> place(std::size_t line, std::size_t column) {
    if (line == 0) return std::nullopt;
    return TextPosition{line, column};
}

}  // namespace calyra::xml
