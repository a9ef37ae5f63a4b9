#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace calyra::units {

// (prefix keyword, unit keyword) for a run of unit symbols such as "mm",
// "kg" or "µs": a unit symbol alone, or a prefix symbol (the longest that
// fits first) and a unit symbol. Absent when no unit fits.
std::optional<std::pair<std::string_view, std::string_view>> read_symbols(std::string_view symbols);

}  // namespace calyra::units
