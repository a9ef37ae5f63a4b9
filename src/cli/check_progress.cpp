/*
 * Draws a progress line over itself on a terminal, and clears it when other output is due.
 */
#include "cli/check_progress.h"

namespace calyra::cli {

namespace {
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
}

CheckProgress::CheckProgress(std::size_t total, std::ostream& err, bool err_is_terminal)
    : err_(err), enabled_(total > MIN_FILES && err_is_terminal), total_(total) {}

void CheckProgress::update(std::size_t done, std::size_t findings) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // The interval holds only while the line is on screen, so the first update after hide draws at
    // once.
    if (shown_ && now - last_drawn_ < REDRAW_INTERVAL) return;
    last_drawn_ = now;
    err_ << "\r\x1b[KChecked " << done << '/' << total_ << " files, " << findings << " finding"
              << (findings == 1 ? "" : "s") << std::flush;
    shown_ = true;
}

void CheckProgress::hide() {
    if (!shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

}  // namespace calyra::cli
