#include "number_text.h"

#include <charconv>
#include <system_error>

namespace kq3tool {

void AppendNumber(double value, std::string* out) {
    char buffer[32];  // the longest shortest form, "-2.2250738585072014e-308", is 24 characters
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, result.ptr);
}

std::string NumberText(double value) {
    std::string text;
    AppendNumber(value, &text);
    return text;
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
