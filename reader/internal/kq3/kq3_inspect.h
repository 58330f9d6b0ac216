// A full description of a .kq3 file, or the first defect in it, for tools that check files
// and show what is in them. It applies the same checks as the reader calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq3/byte_source.h"
#include "kq3/kq3_defect.h"
#include "kq3/kq3_parse.h"

namespace kq3 {

struct FileDescription {
    uint64_t file_size = 0;
    uint32_t version = 0;
    std::string date_text;
    std::string time_text;
    int32_t trigger_point = 0;
    uint64_t table_offset = 0;
    uint32_t flags = 0;
    uint32_t header_checksum = 0;
    std::vector<ChannelInfo> channels;  // name, unit, dt, points, type, scale, offset, data offset
};

// Checks the header, then the table, then that every channel's samples lie inside the file,
// then the header and table checksums (VerifyHeaderChecksum). Returns true when nothing is
// wrong; a file that changed while it was read gives KQ3_ERR_CHANGED whatever was found. Otherwise
// fills *defect (when not null) with the first defect; *out then holds what was read before it. A
// file that cannot be opened is reported as a "header" defect on the field "file" with code
// KQ3_ERR_OPEN.
bool Inspect(const std::string& path, FileDescription* out, Defect* defect);

// The defect of a file that cannot be opened, errno error_number; always false.
bool CannotOpen(const std::string& path, int error_number, Defect* defect);

// The defect of a file that changed while it was read (KQ3_ERR_CHANGED); always false.
bool FileChanged(Defect* defect);

// The checks of the header, the table and the data spans, for bytes from any source (no
// checksum is verified).
bool InspectSource(const ByteSource& source, FileDescription* out, Defect* defect);

}  // namespace kq3
