#include "cli/check_progress.h"

#include <unistd.h>

#include <iostream>

namespace calyra::cli {

namespace {
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
}

CheckProgress::CheckProgress(std::size_t total)
    : enabled_(total > MIN_FILES && isatty(STDERR_FILENO)), total_(total) {}

void CheckProgress::update(std::size_t done, std::size_t findings) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_drawn_ < REDRAW_INTERVAL) return;
    last_drawn_ = now;
    std::cerr << "\r\x1b[KChecked " << done << '/' << total_ << " files, " << findings << " finding"
              << (findings == 1 ? "" : "s") << std::flush;
    shown_ = true;
}

void CheckProgress::hide() {
    if (!shown_) return;
    std::cerr << "\r\x1b[K" << std::flush;
    shown_ = false;
}

}  // namespace calyra::cli
