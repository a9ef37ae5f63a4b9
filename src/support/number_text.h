#pragma once

#include <string>

namespace calyra {

// The shortest decimal text that reads back to the same double: fixed
// notation with ".0" on whole values while the decimal exponent lies in
// [-4, 15] ("1000.0", "0.001"), exponent notation otherwise ("1e-06",
// "1e+18"). Not-a-number and the infinities are "nan", "inf" and "-inf".
std::string shortest_number_text(double value);

}  // namespace calyra
