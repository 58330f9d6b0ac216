#include "name_list.h"

namespace kq3tool {
namespace {

// The library's white space; the tool never changes the C locale, so the library reads the
// list byte by byte as this does.
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

std::string Trimmed(const std::string& piece) {
    const size_t first = piece.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return std::string();
    const size_t last = piece.find_last_not_of(kWhiteSpace);
    return piece.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> SplitNameList(const std::string& list) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(Trimmed(list.substr(start)));
            return pieces;
        }
        pieces.push_back(Trimmed(list.substr(start, comma - start)));
        start = comma + 1;
    }
}

}  // namespace kq3tool
