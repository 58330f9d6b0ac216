/*
 * Builds a FileDescription from a path or a byte source by running header, table and data span
 * checks in that order, each relying on the one before. A path also gets its header checksum
 * verified and is tested for changes during the reading. The first failed check stops the chain,
 * yet what was read up to then is still handed out.
 */
#include <cstring>

#include "kq3/file_byte_source.h"
#include "kq3/kq3_checksums.h"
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

bool FileChanged(Defect* defect) {
    if (defect != nullptr) {
        *defect = Defect{
            KQ3_ERR_CHANGED, "header", -1, "file", "the file changed while it was being read", 0};
    }
    return false;
}

bool Inspect(const std::string& path, FileDescription* out, Defect* defect) {
    FileByteSource source(path.c_str());
    if (!source.is_open()) return CannotOpen(path, source.error_number(), defect);
    FileDescription description;
    // The && skips the checksum when the structure is already unsound, so the first defect is
    // kept.
    const bool sound = InspectSource(source, &description, defect) &&
                       VerifyHeaderChecksum(source, description, defect);
    if (out != nullptr) *out = std::move(description);
    // Whatever was found, bytes of a file that changed meanwhile prove nothing.
    if (!source.unchanged()) return FileChanged(defect);
    return sound;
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
        // The channels stay empty on failure, because ParseChannelTable assigns its output only on
        // success.
        sound = ParseChannelTable(source, header, &description.channels, defect);
    }
    // Testing sound in the condition ends the loop at the first bad channel, so the defect names
    // the lowest bad index.
    for (size_t i = 0; sound && i < description.channels.size(); ++i) {
        sound = CheckDataSpan(description.channels[i], static_cast<int>(i), source.size(), defect);
    }
    if (out != nullptr) *out = std::move(description);
    return sound;
}

}  // namespace kq3
