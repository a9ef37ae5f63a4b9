/*
 * Checks the reading of ISO 8601 dates and the test whether one lies in the future. One
 * parameterised suite reads accepted texts and compares date, time of day and UTC offset; another
 * expects a ValueError and its exact words. The LiesAfter fixture fixes both the time zone and the
 * current instant, since a value without an offset is compared by local wall time and one with an
 * offset as an instant.
 */
#include "calyra/iso_date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "common/temp_dir.h"
#include "calyra/errors.h"

namespace calyra {
namespace {

using namespace std::chrono;

// Absent and zero differ here: a missing time of day is nullopt, not midnight, and a missing
// offset is nullopt, whereas Z is an offset of 0 minutes.
struct ReadCase {
    std::string text;
    std::string date;
    std::optional<nanoseconds> time_of_day;
    std::optional<minutes> offset;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.text; }

class IsoDateRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IsoDateRead, GivesDateTimeAndOffset) {
    const auto& param = GetParam();
    IsoDateTime value = read_iso_date(param.text);
    EXPECT_EQ(date_text(value.date), param.date);
    EXPECT_EQ(value.time_of_day, param.time_of_day);
    EXPECT_EQ(value.utc_offset, param.offset);
}

// Yields minutes, which widen without loss when finer units are added: hm(10, 30) +
// milliseconds{5250} is 10:30:05.25.
constexpr auto hm(int h, int m) { return hours{h} + minutes{m}; }

// Week 53 of 2020 starts on 2020-12-28, so its day 5 is 2021-01-01; a week without a day means its
// Monday. Day 152 of the leap year 2024 is 121 days up to the end of April plus 31. Fraction
// digits beyond nanoseconds are cut, not rounded, so ,000000001999 gives 1 ns. The offset -0530 is
// -(5 * 60 + 30) = -330 minutes, and 24:00:00 stays 24 hours on the same date.
INSTANTIATE_TEST_SUITE_P(
    Forms, IsoDateRead,
    ::testing::Values(
        ReadCase{"2020-01-15", "2020-01-15", std::nullopt, std::nullopt},
        ReadCase{"20200115", "2020-01-15", std::nullopt, std::nullopt},
        ReadCase{"2024-02-29", "2024-02-29", std::nullopt, std::nullopt},
        // Week dates: week 1 of 2020 starts on Monday 2019-12-30.
        ReadCase{"2020-W01-1", "2019-12-30", std::nullopt, std::nullopt},
        ReadCase{"2020W017", "2020-01-05", std::nullopt, std::nullopt},
        ReadCase{"2020-W53-5", "2021-01-01", std::nullopt, std::nullopt},
        ReadCase{"2024-W22", "2024-05-27", std::nullopt, std::nullopt},
        ReadCase{"2024W22", "2024-05-27", std::nullopt, std::nullopt},
        ReadCase{"2024-152", "2024-05-31", std::nullopt, std::nullopt},
        ReadCase{"2023365", "2023-12-31", std::nullopt, std::nullopt},
        ReadCase{"2020-01-15T10:30:05", "2020-01-15", hm(10, 30) + seconds{5}, std::nullopt},
        ReadCase{"2020-01-15t10:30", "2020-01-15", hm(10, 30), std::nullopt},
        ReadCase{"2020-01-15 10", "2020-01-15", hours{10}, std::nullopt},
        ReadCase{"20200115T103005", "2020-01-15", hm(10, 30) + seconds{5}, std::nullopt},
        ReadCase{"20200115T1030", "2020-01-15", hm(10, 30), std::nullopt},
        ReadCase{"2020-01-15T10:30:05.25", "2020-01-15", hm(10, 30) + milliseconds{5250}, std::nullopt},
        ReadCase{"2020-01-15T10:30:05,000000001999", "2020-01-15", hm(10, 30) + seconds{5} + nanoseconds{1},
                 std::nullopt},
        ReadCase{"2020-01-15T10:30:05Z", "2020-01-15", hm(10, 30) + seconds{5}, minutes{0}},
        ReadCase{"2020-01-15T10:30+02:00", "2020-01-15", hm(10, 30), minutes{120}},
        ReadCase{"2020-01-15T10:30-0530", "2020-01-15", hm(10, 30), minutes{-330}},
        ReadCase{"2020-01-15T10:30:05.5+01", "2020-01-15", hm(10, 30) + milliseconds{5500}, minutes{60}},
        ReadCase{"2020-01-15T24:00:00", "2020-01-15", hours{24}, std::nullopt},
        ReadCase{"2020-01-15Z", "2020-01-15", std::nullopt, minutes{0}},
        ReadCase{"2020-01-15-05:00", "2020-01-15", std::nullopt, minutes{-300}},
        ReadCase{"2020-W03-3T08:00Z", "2020-01-15", hours{8}, minutes{0}}));

struct FailCase {
    std::string text;
    std::string message;
};

void PrintTo(const FailCase& c, std::ostream* out) { *out << c.text; }

class IsoDateFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(IsoDateFailure, NamesTheValue) {
    const auto& param = GetParam();
    try {
        read_iso_date(param.text);
        // FAIL() records the failure and returns from the test body, so a text read without an
        // exception cannot pass silently.
        FAIL() << "accepted: " << param.text;
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()), param.message);
    }
}

// For texts whose shape matches no accepted form, such as one mixing the compact and the
// hyphenated style (2020-0115) or one with digits outside ASCII.
std::string bad_form(const std::string& text) {
    return "The value '" + text +
           "' is not an ISO 8601 date such as 2024-05-31, 20240531, 2024-W22-5 or 2024-05-31T14:30:00+02:00.";
}

// For texts of the right shape with a number out of range. The detail quotes the digits as
// written, so month 00 keeps both zeros.
std::string bad_range(const std::string& text, const std::string& detail) {
    return "The value '" + text + "' is not an ISO 8601 date: " + detail + ".";
}

// Ranges depend on the year: 2021 has 52 ISO weeks and 365 days, so its week 53 and day 366 are
// refused, though week 53 of 2020 is read above.
INSTANTIATE_TEST_SUITE_P(
    Refused, IsoDateFailure,
    ::testing::Values(FailCase{"15.01.2020", bad_form("15.01.2020")},
                      FailCase{"", bad_form("")},
                      FailCase{"2020-01", bad_form("2020-01")},
                      FailCase{"2020-0115", bad_form("2020-0115")},
                      FailCase{"202001-15", bad_form("202001-15")},
                      FailCase{"2020-1-15", bad_form("2020-1-15")},
                      FailCase{"2020-01-15T", bad_form("2020-01-15T")},
                      FailCase{"2020-01-15T103", bad_form("2020-01-15T103")},
                      FailCase{"2020-01-15T10.5", bad_form("2020-01-15T10.5")},
                      FailCase{"2020-01-15T10:30:05.", bad_form("2020-01-15T10:30:05.")},
                      FailCase{"2020-01-15 extra", bad_form("2020-01-15 extra")},
                      FailCase{"2020-01-15T10:30+2", bad_form("2020-01-15T10:30+2")},
                      FailCase{"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa0-01-15", bad_form("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa0-01-15")},
                      FailCase{"2020-13-01", bad_range("2020-13-01", "month 13 does not exist")},
                      FailCase{"2020-00-10", bad_range("2020-00-10", "month 00 does not exist")},
                      FailCase{"2021-02-29", bad_range("2021-02-29", "day 29 does not exist in 2021-02")},
                      FailCase{"2021-04-00", bad_range("2021-04-00", "day 00 does not exist in 2021-04")},
                      FailCase{"2021-W53-1", bad_range("2021-W53-1", "week 53 does not exist in 2021")},
                      FailCase{"2021-W01-8",
                               bad_range("2021-W01-8", "weekday 8 does not exist (1 is Monday, 7 is Sunday)")},
                      FailCase{"2021-366", bad_range("2021-366", "day 366 does not exist in 2021")},
                      FailCase{"2020-01-15T25:00", bad_range("2020-01-15T25:00", "hour 25 does not exist")},
                      FailCase{"2020-01-15T24:00:01",
                               bad_range("2020-01-15T24:00:01", "hour 24 only closes the day as 24:00:00")},
                      FailCase{"2020-01-15T10:60", bad_range("2020-01-15T10:60", "minute 60 does not exist")},
                      FailCase{"2020-01-15T10:00:60", bad_range("2020-01-15T10:00:60", "second 60 does not exist")},
                      FailCase{"2020-01-15T10:00+24:00",
                               bad_range("2020-01-15T10:00+24:00", "the UTC offset +24:00 is out of range")}));

// The local clock is fixed at 14:00 wall time (UTC+2) on 2024-05-31, that is
// 12:00 UTC.
class LiesAfter : public ::testing::Test {
protected:
    // The guard in tz_ is built with the fixture, before this call; tzset() makes the C library
    // take over the new TZ.
    void SetUp() override { tzset(); }
    void TearDown() override {
        // The guard has to end before tzset() runs again, or the C library would keep the zone of
        // this test. Members are destroyed only after TearDown, hence the optional, which can be
        // emptied here.
        tz_.reset();
        tzset();
    }
    bool after(const std::string& text) {
        // The current instant is passed in, so the result does not depend on when the test runs.
        return lies_after(read_iso_date(text), sys_days{2024y / May / 31} + hours{12});
    }
    // POSIX zone strings count hours west of Greenwich as positive, so XYZ-2 lies two hours east,
    // at UTC+2.
    std::optional<testing::ScopedEnv> tz_{std::in_place, "TZ", "XYZ-2"};
};

TEST_F(LiesAfter, ComparesWallTimeWithTheLocalClock) {
    EXPECT_FALSE(after("2024-05-31"));  // midnight of today
    EXPECT_FALSE(after("2024-05-30T23:59:59"));
    // The same moment is not after; one nanosecond more is.
    EXPECT_FALSE(after("2024-05-31T14:00:00"));
    EXPECT_TRUE(after("2024-05-31T14:00:00.000000001"));
    EXPECT_TRUE(after("2024-05-31T15"));
    EXPECT_TRUE(after("2024-06-01"));
    EXPECT_TRUE(after("2024-W22-6"));
    EXPECT_FALSE(after("2024-05-31T13:59:59.999"));
    EXPECT_TRUE(after("2024-05-31T24:00:00"));  // the start of tomorrow
}

// A signed 64-bit count of nanoseconds since 1970 reaches only from 1677 to 2262, so these years
// would overflow it. The offsets push two values past the four-digit range itself:
// 9999-12-31T23:59:59-23:59 falls in year 10000 in UTC, and 0000-01-01T00:00:00+23:59 in the year
// before 0.
TEST_F(LiesAfter, HoldsForEveryFourDigitYear) {
    EXPECT_TRUE(after("2999-01-01"));
    EXPECT_TRUE(after("9999-12-31T23:59:59.999999999"));
    EXPECT_TRUE(after("9999-12-31T23:59:59-23:59"));
    EXPECT_FALSE(after("0000-01-01T00:00:00+23:59"));
    EXPECT_FALSE(after("1500-01-01"));
}

TEST_F(LiesAfter, ComparesOffsetValuesAsInstants) {
    // 15:00+05:00 is 10:00 UTC: before now, though its wall time is later.
    EXPECT_FALSE(after("2024-05-31T15:00:00+05:00"));
    // 13:00-01:00 is 14:00 UTC: after now, though its wall time is earlier.
    EXPECT_TRUE(after("2024-05-31T13:00:00-01:00"));
    // Taken as wall time, 12:00:01 would lie before 14:00 and give the opposite answer.
    EXPECT_TRUE(after("2024-05-31T12:00:01Z"));
    EXPECT_FALSE(after("2024-05-31T12:00:00Z"));
    EXPECT_FALSE(after("2024-05-31Z"));
    // Midnight at -05:00 is 05:00 UTC on 1 June, hence after 12:00 UTC on 31 May.
    EXPECT_TRUE(after("2024-06-01-05:00"));
}

}  // namespace
}  // namespace calyra
