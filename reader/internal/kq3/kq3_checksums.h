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

// The same in two steps, for a reader that has the header before the table: the CRC of the
// header bytes alone, which Crc32c(that, table, table_size) continues.
uint32_t HeaderBytesChecksum(const unsigned char* header);

// Whether the checksum fields of count table entries (the data and the entry checksum) are
// all zero, as they must be in a file whose flags say it carries no checksums.
bool EntryChecksumsClear(const unsigned char* entries, size_t count);

// The CRC-32C of one kEntrySize-byte table entry, with the four bytes of its own checksum
// taken as zero.
uint32_t EntryChecksum(const unsigned char* entry);

// EntryChecksum of each of count entries in a row, into sums[0 .. count): the same values,
// several entries at a time.
void EntryChecksums(const unsigned char* entries, size_t count, uint32_t* sums);

// For a description of source that carries checksums (kFlagChecksums): whether every table
// entry and then the header match their checksums, and whether every channel's samples, in
// table order, match theirs. True when they match; otherwise *defect holds the first mismatch
// (code KQ3_ERR_CHECKSUM, section "table" with the channel, "header", or "data" with the
// channel) or a read failure.
// The flag protects itself: for a file whose flags say it carries no checksums,
// VerifyHeaderChecksum requires every checksum field (the header's and each entry's two) to
// be zero, as the writer leaves them, and reports any that is not as KQ3_ERR_CHECKSUM: a
// file whose flag bit was cleared by damage is not taken for one without checksums.
// VerifyDataChecksums is true for such a file.
bool VerifyHeaderChecksum(const ByteSource& source, const FileDescription& description,
                          Defect* defect);
bool VerifyDataChecksums(const ByteSource& source, const FileDescription& description,
                         Defect* defect);

// Whether the bytes bytes of samples at data_offset (known to lie inside source) match the
// checksum stored for them; otherwise *defect as VerifyDataChecksums gives it for channel
// index.
bool VerifySamples(const ByteSource& source, uint64_t data_offset, uint64_t bytes, uint32_t stored,
                   int index, Defect* defect);

// The defects the calls above report for a mismatch, for code that computes the
// checksums as it reads: a table entry's (section "table"), the header's, and a channel's
// samples (section "data"). Always false.
bool EntryChecksumMismatch(int index, uint32_t stored, uint32_t computed, Defect* defect);
bool HeaderChecksumMismatch(uint32_t stored, uint32_t computed, Defect* defect);
bool DataChecksumMismatch(int index, uint32_t stored, uint32_t computed, Defect* defect);

}  // namespace kq3
