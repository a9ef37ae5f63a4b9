#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace calyra {

// The one terminal line shown for a file being fetched: "Fetching <address>"
// at once, then, once the transfer has taken longer than a second, the
// amount received (and the share of the announced size), redrawn in place.
// finish() ends the line.
class TransferProgress {
public:
    // `width` is the terminal's width in columns; the address is shortened
    // from the left so that the line never wraps.
    TransferProgress(std::ostream& out, std::string_view url, int width);

    // `total` is 0 when the server did not announce the size.
    void update(std::uint64_t received, std::uint64_t total, std::chrono::steady_clock::duration elapsed);
    void finish();

private:
    void draw(const std::string& amount);

    std::ostream& out_;
    std::string label_;
    std::chrono::steady_clock::duration last_drawn_{};
    bool finished_ = false;
};

// "512 B", "12.3 KiB", "1.5 MiB".
std::string byte_amount(std::uint64_t bytes);

}  // namespace calyra
