#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace calyra {

// A date, or a date and time of day, read from ISO 8601 text.
struct IsoDateTime {
    std::chrono::year_month_day date;
    // Time since the date's midnight; absent for a date alone.
    std::optional<std::chrono::nanoseconds> time_of_day;
    // Present when the text names its offset from UTC ("Z", "+02:00").
    std::optional<std::chrono::minutes> utc_offset;

};

// Reads a date in one of these forms:
//   calendar  2024-05-31   20240531
//   week      2024-W22-5   2024W225   2024-W22   2024W22  (Monday when no day)
//   ordinal   2024-152     2024152
// optionally followed by "T" (or "t" or a space) and a time of day
//   14   14:30   1430   14:30:05   143005   with fractions "14:30:05.25" or ",25"
// ("24:00:00" is the end of the day), and optionally an offset
//   Z   +02   +02:00   +0200   -05:30
// The offset may also follow a date alone ("2024-05-31+02:00"), as XML
// Schema dates write it. Throws ValueError naming the value otherwise.
IsoDateTime read_iso_date(std::string_view text);

// Whether `value` lies strictly after `now`. A value with an offset is an
// instant and is compared as one; a value without is wall-clock time and is
// compared with the local wall-clock time of `now`.
bool lies_after(const IsoDateTime& value, std::chrono::system_clock::time_point now);

// The date as "YYYY-MM-DD".
std::string date_text(const std::chrono::year_month_day& date);

}  // namespace calyra
