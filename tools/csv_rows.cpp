#include "csv_rows.h"

#include <csv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "failure.h"

namespace kq3tool {
namespace {

// State shared with the parser's callbacks. The callbacks run inside C code, which an
// exception must not cross: a handler's exception is kept here and rethrown afterwards.
struct RowCollector {
    const CsvRowHandler* handler = nullptr;
    std::vector<std::string> cells;
    size_t rows = 0;
    int last_terminator = -1;
    std::exception_ptr failure;
};

void EndOfField(void* data, size_t length, void* context) {
    RowCollector& collector = *static_cast<RowCollector*>(context);
    if (collector.failure) return;
    try {
        collector.cells.emplace_back(data != nullptr ? static_cast<const char*>(data) : "", length);
    } catch (...) {
        collector.failure = std::current_exception();
    }
}

void EndOfRow(int terminator, void* context) {
    RowCollector& collector = *static_cast<RowCollector*>(context);
    const int previous = collector.last_terminator;
    collector.last_terminator = terminator;
    if (collector.failure) return;
    // Every line break is reported, so that a blank line counts as a row; the LF of a CRLF
    // pair would then be reported as a blank row of its own and is dropped.
    if (collector.cells.empty() && terminator == CSV_LF && previous == CSV_CR) return;
    try {
        ++collector.rows;
        (*collector.handler)(collector.cells, collector.rows);
    } catch (...) {
        collector.failure = std::current_exception();
    }
    collector.cells.clear();
}

// What is dropped around a field outside quotes: spaces and tabs, but not the tab that
// separates the fields of TSV text.
int IsSpaceOrTab(unsigned char c) {
    return c == ' ' || c == '\t';
}
int IsSpace(unsigned char c) {
    return c == ' ';
}

class Parser {
  public:
    explicit Parser(char delimiter) {
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
            throw std::bad_alloc();
        }
        csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
        csv_set_space_func(&parser_, delimiter == '\t' ? IsSpace : IsSpaceOrTab);
    }
    ~Parser() { csv_free(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    csv_parser* get() { return &parser_; }

  private:
    csv_parser parser_;
};

[[noreturn]] void FailMalformed(const std::string& label, size_t line, csv_parser* parser) {
    FailFile(label + ": line " + std::to_string(line) + ": not valid CSV (" +
             csv_strerror(csv_error(parser)) + ")");
}

}  // namespace

void ReadCsvRows(std::FILE* input, const std::string& label, char delimiter,
                 const CsvRowHandler& handler) {
    Parser parser(delimiter);
    RowCollector collector;
    collector.handler = &handler;
    std::vector<char> chunk(1 << 16);
    size_t line = 1;  // line of the start of the current chunk
    bool first_chunk = true;
    for (;;) {
        const size_t length = std::fread(chunk.data(), 1, chunk.size(), input);
        if (length == 0) break;
        size_t start = 0;
        if (first_chunk && length >= 3 && std::memcmp(chunk.data(), "\xEF\xBB\xBF", 3) == 0) {
            start = 3;
        }
        first_chunk = false;
        const size_t parsed = csv_parse(parser.get(), chunk.data() + start, length - start,
                                        EndOfField, EndOfRow, &collector);
        if (collector.failure) std::rethrow_exception(collector.failure);
        line += static_cast<size_t>(
            std::count(chunk.data() + start, chunk.data() + start + parsed, '\n'));
        if (parsed != length - start) FailMalformed(label, line, parser.get());
    }
    if (std::ferror(input)) FailFile("cannot read " + label + ": " + std::strerror(errno));
    if (csv_fini(parser.get(), EndOfField, EndOfRow, &collector) != 0) {
        FailMalformed(label, line, parser.get());
    }
    if (collector.failure) std::rethrow_exception(collector.failure);
}

}  // namespace kq3tool
