// Numbers as text: the shortest form that reads back to the same double, and strict parsing.
#pragma once

#include <string>
#include <string_view>

namespace kq3tool {

// Appends the shortest decimal form of value that reads back exactly ("nan", "inf", "-inf"
// for the values that are not finite).
void AppendNumber(double value, std::string* out);
std::string NumberText(double value);

// Reads a whole decimal number (an optional sign, digits, fraction, exponent, or nan/inf).
// Fails on anything else, on trailing characters and on values outside the double range.
bool ParseNumber(std::string_view text, double* value);

}  // namespace kq3tool
