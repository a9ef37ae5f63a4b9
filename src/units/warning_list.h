#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/diagnostics.h"

namespace calyra::units {

// Collects the warnings of a parse in order, sending each to the
// diagnostics channel at the moment it is found.
class WarningList {
public:
    // Adds the message made of `parts`, built in one allocation: defective
    // units are common in real certificates, and their messages are most of
    // what parsing them costs.
    void add(std::initializer_list<std::string_view> parts) {
        std::size_t size = 0;
        for (std::string_view part : parts) size += part.size();
        std::string message;
        message.reserve(size);
        for (std::string_view part : parts) message += part;
        diagnostics::send(diagnostics::Category::Runtime, message);
        // A defective unit rarely has more than a few.
        if (messages_.empty()) messages_.reserve(4);
        messages_.push_back(std::move(message));
    }

    std::vector<std::string> take() { return std::move(messages_); }

private:
    std::vector<std::string> messages_;
};

}  // namespace calyra::units
