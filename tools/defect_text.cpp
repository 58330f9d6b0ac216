#include "defect_text.h"

namespace kq3tool {

std::string DefectText(const std::string& path, const kq3::Defect& defect,
                       const kq3::FileDescription& description) {
    if (defect.section == "header" && defect.field == "file") return defect.message;
    std::string text = path + ": " + defect.section;
    if (defect.channel >= 0) {
        text += ", channel " + std::to_string(defect.channel);
        if (static_cast<size_t>(defect.channel) < description.channels.size()) {
            text += " (\"" + description.channels[static_cast<size_t>(defect.channel)].name + "\")";
        }
    }
    return text + ", field " + defect.field + ": " + defect.message;
}

}  // namespace kq3tool
