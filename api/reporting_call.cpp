/*
 * Helpers for error text: one fits it into a fixed-size field, one joins several lines, and one
 * logs it while passing the error code through.
 */
#include "reporting_call.h"

#include <algorithm>
#include <cstring>

namespace loadkq {

void CopyMessage(const std::string& text, char (&field)[KQ_ERROR_MESSAGE_SIZE]) {
    // One byte is kept for the terminator, so longer text is cut.
    const size_t length = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text.push_back('\n');
        text += line;
    }
    return text;
}

int32_t Fail(int32_t code, const std::string& text) {
    theLog.AddMessage(text, 3);
    return code;
}

}  // namespace loadkq
