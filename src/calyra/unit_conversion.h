#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace calyra {

// How a value given in one unit reads in another: factor × value + offset.
// Differences, such as uncertainties, take the factor alone.
struct LinearConversion {
    double factor = 1;
    double offset = 0;
    double value(double x) const { return factor * x + offset; }
    double difference(double x) const { return factor * x; }
};

// The conversion from D-SI unit `from` to `to` through the unit library,
// with the offset between degrees Celsius and kelvin where one side is a
// plain \degreecelsius; absent when the units measure different quantities
// or cannot be read. Equal texts convert with factor 1 without parsing.
std::optional<LinearConversion> unit_conversion(const std::string& from, const std::string& to);

// The same, each pair of unit texts worked out once.
class UnitConversions {
public:
    const std::optional<LinearConversion>& between(const std::string& from, const std::string& to);

private:
    std::unordered_map<std::string, std::optional<LinearConversion>> known_;
};

}  // namespace calyra
