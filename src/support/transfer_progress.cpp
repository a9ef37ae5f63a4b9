#include "support/transfer_progress.h"

#include <algorithm>
#include <cstdio>

namespace calyra {

namespace {

using namespace std::chrono_literals;

constexpr auto QUIET_TIME = 1s;        // transfers shorter than this show no amount
constexpr auto REDRAW_INTERVAL = 250ms;
constexpr std::size_t AMOUNT_COLUMNS = 32;  // room kept for "  1023.9 KiB of 1023.9 KiB (100%)"

// The address as it may be shown on a terminal: control characters (a
// server's or a schema's text could carry escape sequences) become '?', and
// a long address keeps its end, where the file name is.
std::string printable_address(std::string_view url, std::size_t room) {
    std::string shown;
    for (char c : url) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (shown.size() > room && room > 3) shown = "..." + shown.substr(shown.size() - (room - 3));
    return shown;
}

}  // namespace

std::string byte_amount(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* unit = "KiB";
    double amount = static_cast<double>(bytes) / 1024;
    if (amount >= 1024) amount /= 1024, unit = "MiB";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", amount, unit);
    return text;
}

TransferProgress::TransferProgress(std::ostream& out, std::string_view url, int width) : out_(out) {
    const std::string prefix = "Fetching ";
    const std::size_t columns = static_cast<std::size_t>(std::max(width, 40)) - 1;
    label_ = prefix + printable_address(url, columns - prefix.size() - AMOUNT_COLUMNS);
    out_ << label_ << std::flush;
}

void TransferProgress::update(std::uint64_t received, std::uint64_t total,
                              std::chrono::steady_clock::duration elapsed) {
    if (finished_ || elapsed < QUIET_TIME || elapsed - last_drawn_ < REDRAW_INTERVAL) return;
    last_drawn_ = elapsed;
    std::string amount = byte_amount(received);
    if (total > 0 && received <= total)
        amount += " of " + byte_amount(total) + " (" + std::to_string(received * 100 / total) + "%)";
    draw(amount);
}

void TransferProgress::finish() {
    if (finished_) return;
    finished_ = true;
    out_ << '\n' << std::flush;
}

void TransferProgress::draw(const std::string& amount) {
    // Back to the start of the line, the whole line again, the rest of the
    // old line erased.
    out_ << '\r' << label_ << "  " << amount << "\x1b[K" << std::flush;
}

}  // namespace calyra
