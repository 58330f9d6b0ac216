#include "number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace kq3tool {
namespace {

template <typename Value>
void AppendShortest(Value value, std::string* out) {
    // to_chars writes "-nan" for a NaN with its sign bit set; a NaN has no sign to show.
    if (std::isnan(value)) {
        out->append("nan");
        return;
    }
    char buffer[32];  // the longest shortest form, "-2.2250738585072014e-308", is 24 characters
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, result.ptr);
}

}  // namespace

void AppendNumber(double value, std::string* out) {
    AppendShortest(value, out);
}

std::string NumberText(double value) {
    std::string text;
    AppendNumber(value, &text);
    return text;
}

void AppendFloat32Number(double value, std::string* out) {
    // Only a value within the float range may be converted; NaN and the infinities are.
    const bool in_range = !std::isfinite(value) || std::fabs(value) <= FLT_MAX;
    const float narrow = in_range ? static_cast<float>(value) : 0.0f;
    if (in_range && (std::isnan(value) || static_cast<double>(narrow) == value)) {
        AppendShortest(narrow, out);
    } else {
        AppendShortest(value, out);
    }
}

bool ParseNumber(std::string_view text, double* value) {
    // from_chars takes a minus sign but not a plus sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
    }
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, *value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace kq3tool
