#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>

namespace calyra::cli {

// dcc-check's progress line on standard error: "Checked 12/340 files, 5
// findings", redrawn in place a few times a second. Shown only when
// standard error (`err`) is a terminal and the run checks more than a few
// files; otherwise every call does nothing.
class CheckProgress {
public:
    CheckProgress(std::size_t total, std::ostream& err, bool err_is_terminal);

    // Redraws the line when it is due.
    void update(std::size_t done, std::size_t findings);
    // Takes the line off the screen, before other output goes to the same
    // terminal; the next update draws it again.
    void hide();

    static constexpr std::size_t MIN_FILES = 10;

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    std::size_t total_;
    std::chrono::steady_clock::time_point last_drawn_{};
};

}  // namespace calyra::cli
