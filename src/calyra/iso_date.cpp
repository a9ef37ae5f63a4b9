/*
 * Reads an ISO 8601 date with an optional time and UTC offset, and tells whether it lies after a
 * given moment. read_iso_date runs a DateReader once over the text; the reader moves one position
 * forward and throws ValueError at the first thing it cannot accept. Calendar, week and ordinal
 * dates all end as one year_month_day, so later code does not see which form was written.
 * lies_after compares two Moments, both in UTC when an offset was written and both in local
 * wall-clock time otherwise.
 */
#include "calyra/iso_date.h"

#include <ctime>
#include <cstdio>

#include "calyra/errors.h"

namespace calyra {

namespace {

using namespace std::chrono;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string two_digits(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
    return buffer;
}

// Monday of ISO week 1: the week that holds 4 January.
sys_days first_iso_monday(int iso_year) {
    sys_days fourth = year{iso_year} / January / 4;
    // ISO weekdays run from 1 for Monday to 7 for Sunday. 4 January 2024 is a Thursday, 4, so
    // going back 3 days gives 1 January.
    return fourth - days{weekday{fourth}.iso_encoding() - 1};
}

int weeks_in_iso_year(int iso_year) {
    // The distance between two such Mondays is a whole number of weeks: from 2019-12-30 to
    // 2021-01-04 there are 371 days, so 2020 has 53.
    return static_cast<int>((first_iso_monday(iso_year + 1) - first_iso_monday(iso_year)).count() / 7);
}

// Reads one value from left to right; every failure names the whole value.
class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}

    IsoDateTime read() {
        IsoDateTime result;
        result.date = read_date();
        if (!done() && (peek() == 'T' || peek() == 't' || peek() == ' ')) {
            ++pos_;
            result.time_of_day = read_time();
        }
        // An offset may follow a date without a time. Any other text left over also goes to
        // read_offset and fails there for want of a sign.
        if (!done()) result.utc_offset = read_offset();
        if (!done()) fail_form();
        return result;
    }

private:
    bool done() const { return pos_ >= text_.size(); }
    // The null character at the end lets accept and the other tests run past the text without a
    // bounds check of their own.
    char peek() const { return done() ? '\0' : text_[pos_]; }
    bool accept(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    void expect(char c) {
        if (!accept(c)) fail_form();
    }

    // Only looks ahead and consumes nothing; the length of the run is what tells the compact forms
    // apart.
    std::size_t digit_run() const {
        std::size_t end = pos_;
        while (end < text_.size() && is_digit(text_[end])) ++end;
        return end - pos_;
    }

    int number(std::size_t count) {
        // More digits than count are fine and stay for the next call: "20240531" gives 2024 here
        // and leaves "0531".
        if (digit_run() < count) fail_form();
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text_[pos_++] - '0');
        return value;
    }

    year_month_day read_date() {
        int y = number(4);
        bool extended = accept('-');
        if (accept('W')) return read_week_date(y, extended);
        // After the year, three digits are a day of the year, with or without the hyphen.
        // Otherwise the extended form needs a run of two and the compact form a run of four, so
        // "2024-0531" and "202405" are refused.
        std::size_t run = digit_run();
        if (run == 3) return read_ordinal_date(y);
        if (extended ? run != 2 : run != 4) fail_form();
        unsigned m = number(2);
        if (extended) expect('-');
        unsigned d = number(2);
        // Tested before the date is built so that the message names the month; date.ok() then
        // catches days such as 30 February.
        if (m < 1 || m > 12) fail_range("month " + two_digits(m) + " does not exist");
        year_month_day date{year{y}, month{m}, day{d}};
        if (!date.ok())
            fail_range("day " + two_digits(d) + " does not exist in " + std::to_string(y) + "-" + two_digits(m));
        return date;
    }

    year_month_day read_week_date(int y, bool extended) {
        int week = number(2);
        // A week without a weekday means its Monday.
        int weekday_number = 1;
        if (extended ? accept('-') : digit_run() > 0) weekday_number = number(1);
        if (week < 1 || week > weeks_in_iso_year(y))
            fail_range("week " + two_digits(week) + " does not exist in " + std::to_string(y));
        if (weekday_number < 1 || weekday_number > 7)
            fail_range("weekday " + std::to_string(weekday_number) + " does not exist (1 is Monday, 7 is Sunday)");
        // For 2024-W22-5 this adds 21 * 7 + 4 = 151 days to 1 January 2024, which gives 31 May.
        return year_month_day{first_iso_monday(y) + days{(week - 1) * 7 + weekday_number - 1}};
    }

    year_month_day read_ordinal_date(int y) {
        int ordinal = number(3);
        int length = year{y}.is_leap() ? 366 : 365;
        if (ordinal < 1 || ordinal > length)
            fail_range("day " + std::to_string(ordinal) + " does not exist in " + std::to_string(y));
        // Day 1 is 1 January itself, hence the subtraction; day 152 of 2024 is 31 May.
        return year_month_day{sys_days{year{y} / January / 1} + days{ordinal - 1}};
    }

    nanoseconds read_time() {
        int h = 0, m = 0, s = 0;
        nanoseconds fraction{0};
        bool has_seconds = false;
        h = number(2);
        if (accept(':')) {
            m = number(2);
            if ((has_seconds = accept(':'))) s = number(2);
        } else if (digit_run() == 2 || digit_run() == 4) {
            // In the compact form, two digits after the hour are minutes and four are minutes and
            // seconds. Once the minutes are taken, a remaining run of two therefore means seconds.
            m = number(2);
            if ((has_seconds = digit_run() == 2)) s = number(2);
        } else if (digit_run() != 0) {
            fail_form();
        }
        if (has_seconds && (peek() == '.' || peek() == ',')) {
            ++pos_;
            fraction = read_fraction();
        }
        // 24:00:00 is let through as a full 24 hours, which Moment later carries over to midnight
        // of the next day.
        if (h == 24 && (m != 0 || s != 0 || fraction.count() != 0))
            fail_range("hour 24 only closes the day as 24:00:00");
        if (h > 24) fail_range("hour " + two_digits(h) + " does not exist");
        if (m > 59) fail_range("minute " + two_digits(m) + " does not exist");
        if (s > 59) fail_range("second " + two_digits(s) + " does not exist");
        return hours{h} + minutes{m} + seconds{s} + fraction;
    }

    // Digits beyond nanoseconds are read but carry no weight.
    nanoseconds read_fraction() {
        std::size_t run = digit_run();
        if (run == 0) fail_form();
        long long value = 0, scale = 100000000;
        // The first digit weighs 100000000 ns, so ".25" gives 250000000. After nine digits scale
        // is 0, so a longer fraction cannot overflow value.
        for (std::size_t i = 0; i < run; ++i, scale /= 10)
            if (scale > 0) value += (text_[pos_ + i] - '0') * scale;
        pos_ += run;
        return nanoseconds{value};
    }

    minutes read_offset() {
        if (accept('Z')) return minutes{0};
        std::size_t sign_at = pos_;
        int sign = accept('+') ? 1 : accept('-') ? -1 : 0;
        if (sign == 0) fail_form();
        int h = number(2), m = 0;
        if (accept(':'))
            m = number(2);
        else if (digit_run() == 2)
            m = number(2);
        if (h > 23 || m > 59) fail_range("the UTC offset " + std::string(text_.substr(sign_at)) + " is out of range");
        // The sign covers hours and minutes together: -03:30 gives -210 minutes.
        return minutes{sign * (h * 60 + m)};
    }

    // For text of the wrong shape; fail_range is for text of the right shape that names something
    // which does not exist.
    [[noreturn]] void fail_form() const {
        throw ValueError("The value '" + std::string(text_) +
                         "' is not an ISO 8601 date such as 2024-05-31, 20240531, 2024-W22-5 or "
                         "2024-05-31T14:30:00+02:00.");
    }

    [[noreturn]] void fail_range(const std::string& detail) const {
        throw ValueError("The value '" + std::string(text_) + "' is not an ISO 8601 date: " + detail + ".");
    }

    // A view, so the text must outlive the reader.
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A moment as a day number and the time since that day's midnight. A single
// nanosecond count would overflow past the year 2262, and four-digit years
// reach 9999.
struct Moment {
    days day;
    nanoseconds time;

    Moment(days day_number, nanoseconds since_midnight) : day(day_number), time(since_midnight) {
        // floor rounds towards the past, which keeps time between zero and just under 24 hours
        // even for negative input. Half past midnight on 31 May at +02:00 comes in as -1:30 and
        // becomes 22:30 on 30 May. The defaulted comparison, day first and then time, is right
        // only with this range kept.
        days carried = floor<days>(time);
        day += carried;
        time -= carried;
    }
    auto operator<=>(const Moment&) const = default;
};

// The moment written in the text, read as wall-clock time (offset ignored).
Moment wall_moment(const IsoDateTime& value) {
    // A date without a time counts as the midnight that begins it.
    return {local_days{value.date}.time_since_epoch(), value.time_of_day.value_or(nanoseconds{0})};
}

// Uses the time zone of the process. tm counts years from 1900 and months from 0, and the part
// below a second, which time_t leaves out, is added back at the end.
Moment local_wall_moment(system_clock::time_point now) {
    std::time_t whole = system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&whole, &parts);
    local_days date{year{parts.tm_year + 1900} / (parts.tm_mon + 1) / parts.tm_mday};
    auto below_second = duration_cast<nanoseconds>(now - system_clock::from_time_t(whole));
    return {date.time_since_epoch(),
            hours{parts.tm_hour} + minutes{parts.tm_min} + seconds{parts.tm_sec} + below_second};
}

Moment utc_moment(system_clock::time_point now) {
    auto day = floor<days>(now);
    return {day.time_since_epoch(), duration_cast<nanoseconds>(now - day)};
}

}  // namespace

IsoDateTime read_iso_date(std::string_view text) { return DateReader(text).read(); }

bool lies_after(const IsoDateTime& value, system_clock::time_point now) {
    Moment written = wall_moment(value);
    // Local time less its offset is UTC. The comparison is strict, so a value equal to now does
    // not lie after it.
    if (value.utc_offset) return Moment(written.day, written.time - *value.utc_offset) > utc_moment(now);
    return written > local_wall_moment(now);
}

std::string date_text(const year_month_day& date) {
    char buffer[16];
    // Pads with zeros to the extended form, as in "2024-05-31".
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

}  // namespace calyra
