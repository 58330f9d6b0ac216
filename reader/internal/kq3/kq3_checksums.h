// The checksums of a .kq3 file that carries them (header flag kFlagChecksums): a CRC-32C of
// the header and table, and one of each channel's samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kq3/byte_source.h"
#include "kq3/kq3_defect.h"
#include "kq3/kq3_inspect.h"

namespace kq3 {

// The CRC-32C of the 64 header bytes, with the four bytes of the header checksum itself
// taken as zero, followed by the table bytes.
uint32_t HeaderChecksum(const unsigned char* header, const unsigned char* table, size_t table_size);

// For a description of source that carries checksums (kFlagChecksums): whether the header
// and table match their checksum, and whether every channel's samples, in table order, match
// theirs. True when they match or the file carries no checksums; otherwise *defect holds the
// first mismatch (code KQ3_ERR_CHECKSUM, section "header" or "data") or a read failure.
bool VerifyHeaderChecksum(const ByteSource& source, const FileDescription& description,
                          Defect* defect);
bool VerifyDataChecksums(const ByteSource& source, const FileDescription& description,
                         Defect* defect);

}  // namespace kq3
