/*
 * Sends each notice to one of three ends: dropped once silenced, recorded by the innermost
 * Capture, or printed to stderr. Captures form a stack linked through outer_, with
 * innermost_capture as its top.
 */
#include "support/diagnostics.h"

#include <atomic>
#include <iostream>

namespace calyra::diagnostics {

namespace {
// Atomic because checks on several threads (dcc-check) each silence the
// channel and read the switch.
std::atomic<bool> silenced = false;
Capture* innermost_capture = nullptr;
}  // namespace

std::string_view category_name(Category category) {
    switch (category) {
        case Category::Runtime: return "RuntimeWarning";
        case Category::NonDsiUnit: return "NonDsiUnitWarning";
        case Category::General: return "Warning";
        case Category::Deprecation: return "DeprecationWarning";
    }
    // Reached only by a value outside the enumeration.
    return "Warning";
}

void send(Category category, std::string_view message) {
    // Tested before the capture, so a Capture records nothing while the channel is silenced.
    if (silenced) return;
    if (innermost_capture) {
        innermost_capture->notices_.push_back({category, std::string(message)});
        return;
    }
    std::cerr << category_name(category) << ": " << message << '\n';
}

void silence_all() { silenced = true; }
bool is_silenced() { return silenced; }
void reset_silencing_for_tests() { silenced = false; }

Capture::Capture() : outer_(innermost_capture) { innermost_capture = this; }
// Right only when captures end in reverse order of creation, as scoped objects do.
Capture::~Capture() { innermost_capture = outer_; }

std::vector<std::string> Capture::messages() const {
    std::vector<std::string> result;
    for (const auto& notice : notices_) result.push_back(notice.message);
    return result;
}

}  // namespace calyra::diagnostics
