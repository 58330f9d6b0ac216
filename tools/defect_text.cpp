/*
 * Turns a library defect record into one printable line, either the library's own message or a
 * line composed from the defect's place in the file.
 */
#include "defect_text.h"

namespace kq3tool {

namespace {

std::string Compose(const std::string& path, const std::string& section, int channel,
                    const std::string& channel_name, const std::string& field,
                    const std::string& message) {
    std::string text = EscapeControlBytes(path) + ": " + section;
    // A negative channel means that the defect belongs to no single channel.
    if (channel >= 0) {
        text += ", channel " + std::to_string(channel);
        if (!channel_name.empty()) text += " (\"" + EscapeControlBytes(channel_name) + "\")";
    }
    return text + ", field " + field + ": " + EscapeControlBytes(message);
}

}  // namespace

std::string DefectText(const std::string& path, const kq3_defect& defect) {
    // Without a section there is no place to name, so the message stands alone, or the path and
    // the code's text when it is empty.
    if (defect.code == KQ3_ERR_OPEN || defect.section[0] == '\0') {
        return EscapeControlBytes(
            defect.message[0] != '\0' ? defect.message : path + ": " + kq3_strerror(defect.code));
    }
    return Compose(path, defect.section, defect.channel, defect.channel_name, defect.field,
                   defect.message);
}

}  // namespace kq3tool
