// Rows of CSV or TSV text: fields joined by the delimiter, quoted where a reader would
// otherwise take them apart or change them.
#pragma once

#include <string>
#include <string_view>

namespace kq3tool {

// Appends field to row, in double quotes (a quote inside doubled) when it holds the delimiter,
// a quote, a carriage return or line feed, or starts or ends with a space or tab, which a CSV
// reader strips from fields outside quotes.
void AppendField(std::string_view field, char delimiter, std::string* row);

// The delimiter an option names: one character, or "tab" (also written "\t") for the tab.
// Characters that would be read as part of a field or a number, a quote, a space and the
// line ends cannot separate fields. Throws a usage Failure naming option otherwise.
char ParseDelimiter(const std::string& text, const std::string& option);

}  // namespace kq3tool
