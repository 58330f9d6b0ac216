// Control bytes in text that reaches a log line, a box or a terminal, written as \xHH so that
// a name or path from a file cannot start a line of its own or drive the terminal. Header-only
// so that the kq3 tool escapes exactly the same bytes as the library.
#pragma once

#include <string>
#include <string_view>

namespace loadkq {

// Bytes below 0x20 and 0x7f. Printable text, 8-bit characters included, is not one.
constexpr bool IsControlByte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

// text with every control byte replaced by \xHH (two lower-case hex digits, as the kq3 tool
// writes them too); the rest as it stands. Escaping an escaped text changes nothing, as the
// escape itself is printable.
inline std::string EscapeControlBytes(std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControlByte(byte)) {
            escaped += "\\x";
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0f]);
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

}  // namespace loadkq
