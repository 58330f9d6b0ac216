#include "split_names.h"

#include <cstring>

#include "platform/code_page.h"

namespace loadkq {
namespace {

struct Character {
    size_t start;
    size_t length;
};

// The characters of text in the system's multibyte code page; a byte that starts no valid
// character counts as one character of its own.
std::vector<Character> Characters(const std::string& text) {
    std::vector<Character> characters;
    platform::CharacterScanner scanner;
    size_t position = 0;
    while (position < text.size()) {
        const size_t length = scanner.Next(text.data() + position, text.size() - position);
        characters.push_back({position, length});
        position += length;
    }
    return characters;
}

bool IsSingleByte(const std::string& text, const Character& c, const char* set) {
    return c.length == 1 && text[c.start] != '\0' && std::strchr(set, text[c.start]) != nullptr;
}

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// The piece made of characters [first, last), stripped of white space at both ends.
std::string TrimmedPiece(const std::string& text, const std::vector<Character>& characters,
                         size_t first, size_t last) {
    while (first < last && IsSingleByte(text, characters[first], kWhiteSpace)) ++first;
    while (last > first && IsSingleByte(text, characters[last - 1], kWhiteSpace)) --last;
    if (first == last) return std::string();
    const size_t begin = characters[first].start;
    const size_t end = characters[last - 1].start + characters[last - 1].length;
    return text.substr(begin, end - begin);
}

}  // namespace

bool SplitNames(std::vector<std::string>& list, const std::string& text) {
    const std::vector<Character> characters = Characters(text);
    size_t piece_start = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        if (IsSingleByte(text, characters[i], ",")) {
            list.push_back(TrimmedPiece(text, characters, piece_start, i));
            piece_start = i + 1;
        }
    }
    list.push_back(TrimmedPiece(text, characters, piece_start, characters.size()));
    return true;
}

}  // namespace loadkq
