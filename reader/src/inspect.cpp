#include <cstring>

#include "kq3/file_byte_source.h"
#include "kq3/kq3_inspect.h"

namespace kq3 {

bool CannotOpen(const std::string& path, int error_number, Defect* defect) {
    if (defect != nullptr) {
        *defect = Defect{KQ3_ERR_OPEN,
                         "header",
                         -1,
                         "file",
                         "cannot open " + path + ": " + std::strerror(error_number),
                         error_number};
    }
    return false;
}

bool Inspect(const std::string& path, FileDescription* out, Defect* defect) {
    FileByteSource source(path.c_str());
    if (!source.is_open()) return CannotOpen(path, source.error_number(), defect);
    return InspectSource(source, out, defect);
}

bool InspectSource(const ByteSource& source, FileDescription* out, Defect* defect) {
    FileDescription description;
    description.file_size = source.size();
    HeaderInfo header;
    bool sound = ParseHeader(source, &header, defect);
    if (sound) {
        description.version = header.version;
        description.date_text = header.date_text;
        description.time_text = header.time_text;
        description.trigger_point = header.trigger_point;
        description.table_offset = header.table_offset;
        description.flags = header.flags;
        description.header_checksum = header.header_checksum;
        sound = ParseChannelTable(source, header, &description.channels, defect);
    }
    for (size_t i = 0; sound && i < description.channels.size(); ++i) {
        sound = CheckDataSpan(description.channels[i], static_cast<int>(i), source.size(), defect);
    }
    if (out != nullptr) *out = std::move(description);
    return sound;
}

}  // namespace kq3
