// Filling the caller's channel records from the table bytes of a file, without a heap object
// per entry: the path of _rdchannel, which tables of up to 32767 entries go through on every
// opening.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kq3/byte_source.h"
#include "kq3/kq3_reader.h"

namespace kq3 {

// Reads the count entries of the table at table_offset from source (the range already checked
// inside it) and fills records[0..count) from them. Every entry is checked as ParseEntryValues
// checks it before any record is written, so that a failing table leaves the records as they
// were; out_type stays the caller's. kBad for a table that fails a check, kReadFailed for one
// that could not be read.
// With check, the table's checksums are verified too before any record is written: for a
// file with checksums the header checksum over the table (continuing check->running, the
// CRC of the header bytes), for one without that every entry's checksum fields are zero.
// A mismatch is kBad.
enum class TableResult { kRead, kBad, kReadFailed };
struct TableChecksum {
    bool carried = false;   // the header's flags say the file carries checksums
    uint32_t running = 0;   // HeaderBytesChecksum of the header
    uint32_t expected = 0;  // the header checksum as stored
};
TableResult FillRecordsFromTable(const ByteSource& source, uint64_t table_offset, int32_t count,
                                 ChannelRecord* records, const TableChecksum* check = nullptr);

}  // namespace kq3
