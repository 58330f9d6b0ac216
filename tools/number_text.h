// Numbers as text: the shortest form that reads back to the same value, and strict parsing.
#pragma once

#include <string>
#include <string_view>

namespace kq3tool {

// Appends the shortest decimal form of value that reads back exactly ("nan", "inf", "-inf"
// for the values that are not finite; a NaN is "nan" whatever its sign bit).
void AppendNumber(double value, std::string* out);
std::string NumberText(double value);

// The same for a value that a float32 channel holds: the shortest form that reads back to
// the same single-precision float, so 23.181923 rather than its widened double
// 23.181922912597656. A value that is not exactly a float is written as a double.
void AppendFloat32Number(double value, std::string* out);

// Reads a whole decimal number (an optional sign, digits, fraction, exponent, or nan/inf).
// Fails on anything else, on trailing characters and on values outside the double range.
bool ParseNumber(std::string_view text, double* value);

}  // namespace kq3tool
