/*
 * Checks the shortest decimal text that reads back as the same double, including the points where
 * notation changes and the values that are not finite.
 */
#include "support/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace calyra {
namespace {

struct NumberCase {
    double value;
    const char* text;
};

TEST(ShortestNumberText, FollowsTheFixedAndExponentRules) {
    const double inf = std::numeric_limits<double>::infinity();
    // The negative zero keeps its sign, and 3.5999999999999996 needs all 17 digits, as fewer would
    // name another double. Infinities are written "inf" here, unlike the "Infinity" of the JSON
    // writer.
    const NumberCase cases[] = {
        {1000.0, "1000.0"},     {0.001, "0.001"},        {1e-06, "1e-06"},
        {1e18, "1e+18"},        {0.0001, "0.0001"},      {1e-05, "1e-05"},
        {1.5e-06, "1.5e-06"},   {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
        {0.0, "0.0"},           {-0.0, "-0.0"},          {-2.5, "-2.5"},
        {0.1, "0.1"},           {3.5999999999999996, "3.5999999999999996"},
        {123456.789, "123456.789"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},     {inf, "inf"},            {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_number_text(c.value), c.text) << c.text;
    EXPECT_EQ(shortest_number_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace
}  // namespace calyra
