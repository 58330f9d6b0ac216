/*
 * Appends fields to a row of delimited text and checks the delimiter a user asks for. Delimiters
 * between fields and line ends are left to the caller.
 */
#include "delimited_text.h"

#include <cctype>

#include "control_bytes.h"
#include "failure.h"

namespace kq3tool {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool NeedsQuotes(std::string_view field, char delimiter) {
    // front() and back() are undefined on an empty view, so this test comes first.
    if (field.empty()) return false;
    if (IsBlank(field.front()) || IsBlank(field.back())) return true;
    for (char c : field) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

}  // namespace

char ParseDelimiter(const std::string& text, const std::string& option) {
    // The tab is accepted here because the general test below refuses everything up to the space.
    // The second spelling is a backslash followed by the letter t.
    if (text == "tab" || text == "\\t" || text == "\t") return '\t';
    const bool one_byte = text.size() == 1;
    // Text of any other length becomes 0 and is refused below.
    const unsigned char c = one_byte ? static_cast<unsigned char>(text[0]) : 0;
    const bool usable = one_byte && c > ' ' && c < 0x7F && std::isalnum(c) == 0 && c != '"' &&
                        c != '.' && c != '+' && c != '-';
    if (!usable) {
        // Control characters as \xHH, to keep the message one line.
        FailUsage(option + ": \"" + loadkq::EscapeControlBytes(text) +
                  "\" cannot separate fields; give one character such as ; or |, or tab");
    }
    return static_cast<char>(c);
}

void AppendField(std::string_view field, char delimiter, std::string* row) {
    if (!NeedsQuotes(field, delimiter)) {
        row->append(field);
        return;
    }
    row->push_back('"');
    for (char c : field) {
        // a"b is written as "a""b".
        if (c == '"') row->push_back('"');
        row->push_back(c);
    }
    row->push_back('"');
}

}  // namespace kq3tool
