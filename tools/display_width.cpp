#include "display_width.h"

#if defined(KQ3_HAVE_UTF8PROC)
#include <utf8proc.h>
#endif

namespace kq3tool {

#if defined(KQ3_HAVE_UTF8PROC)

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &code_point);
        if (used <= 0) {  // not valid UTF-8: one byte, one column
            ++width;
            ++bytes;
            --left;
            continue;
        }
        const int columns = utf8proc_charwidth(code_point);
        width += columns > 0 ? static_cast<size_t>(columns) : 0;
        bytes += used;
        left -= used;
    }
    return width;
}

#else

// Without the character tables every character takes one column: the bytes that start a
// character are counted, the continuation bytes are not.
size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    }
    return width;
}

#endif

}  // namespace kq3tool
