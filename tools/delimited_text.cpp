#include "delimited_text.h"

namespace kq3tool {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool NeedsQuotes(std::string_view field, char delimiter) {
    if (field.empty()) return false;
    if (IsBlank(field.front()) || IsBlank(field.back())) return true;
    for (char c : field) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

}  // namespace

void AppendField(std::string_view field, char delimiter, std::string* row) {
    if (!NeedsQuotes(field, delimiter)) {
        row->append(field);
        return;
    }
    row->push_back('"');
    for (char c : field) {
        if (c == '"') row->push_back('"');
        row->push_back(c);
    }
    row->push_back('"');
}

}  // namespace kq3tool
