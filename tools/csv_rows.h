// Reading CSV text row by row: fields separated by commas (or another delimiter), in double quotes
// where they hold commas, quotes or line breaks (a quote inside doubled); spaces and tabs around a
// field outside quotes are dropped. Rows end at LF, CR or CRLF. A blank line is a row of no cells.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kq3tool {

// Receives each row with its number, counted from 1. It may throw; reading then stops and the
// exception reaches ReadCsvRows' caller.
using CsvRowHandler = std::function<void(const std::vector<std::string>& cells, size_t row)>;

// Reads all of input (named label in messages). Throws Failure for text that is not valid CSV
// (a stray or unclosed quote) and for a read error. A UTF-8 byte order mark at the start is
// skipped.
void ReadCsvRows(std::FILE* input, const std::string& label, char delimiter,
                 const CsvRowHandler& handler);

}  // namespace kq3tool
