/*
 * Flattens a C++ Defect into the fixed-size struct of the C interface. FailWith builds a Defect
 * and passes it to FillDefect, which clears the output, then copies each text cut to its field.
 */
#include "c_defect.h"

#include <cstring>
#include <string>

namespace kq3 {

namespace {

// C callers rely on this layout, so a shifted field stops the build.
static_assert(offsetof(kq3_defect, section) == 12);
static_assert(offsetof(kq3_defect, message) == 92);
static_assert(sizeof(kq3_defect) == 604);

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void CopyText(const char* text, size_t size, char (&field)[N]) {
    // One byte stays free for the terminator: a text of N bytes loses its last.
    const size_t length = size < N - 1 ? size : N - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

template <size_t N>
void CopyText(const std::string& text, char (&field)[N]) {
    CopyText(text.data(), text.size(), field);
}

}  // namespace

void ClearDefect(kq3_defect* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    // Zero would name the first channel.
    out->channel = -1;
}

kq3_error FillDefect(const Defect& defect, const char* channel_name, kq3_defect* out) {
    // A failure must not return KQ3_OK, even when out is null.
    const kq3_error code = defect.code == KQ3_OK ? KQ3_ERR_INTERNAL : defect.code;
    if (out == nullptr) return code;
    ClearDefect(out);
    out->code = code;
    out->channel = defect.channel;
    out->system_error = defect.system_error;
    CopyText(defect.section, out->section);
    CopyText(defect.field, out->field);
    CopyText(defect.message, out->message);
    // Without a channel index the name stays empty from ClearDefect.
    if (channel_name != nullptr && defect.channel >= 0) {
        CopyText(channel_name, std::strlen(channel_name), out->channel_name);
    }
    return code;
}

kq3_error FailWith(kq3_error code, const char* message, kq3_defect* out) {
    Defect defect;
    defect.code = code;
    defect.message = message;
    return FillDefect(defect, nullptr, out);
}

}  // namespace kq3
