// Parsing of the header and the channel table of a .kq3 file. Every field is checked against
// the source's size before it is used; a failure fills *defect (when not null) and returns
// false. The header and table checks are separate so that a file whose header is sound but
// whose table is not fails at the table, and a channel whose samples lie outside the file
// fails only when its samples are asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq3/byte_source.h"
#include "kq3/kq3_defect.h"
#include "kq3/kq3_format.h"

namespace kq3 {

struct HeaderInfo {
    uint32_t version = 0;
    std::string date_text;
    std::string time_text;
    int32_t channel_count = 0;
    int32_t trigger_point = 0;
    uint64_t table_offset = 0;
    uint32_t flags = 0;            // kFlag* bits
    uint32_t header_checksum = 0;  // as stored; meaningful with kFlagChecksums
    // With kFlagChecksums: HeaderBytesChecksum of the header, which the table continues.
    uint32_t header_bytes_checksum = 0;
};

struct ChannelInfo {
    std::string name;
    std::string unit;
    double dt = 0.0;
    int32_t points = 0;
    StoredType type = StoredType::float64;
    double scale = 1.0;   // integer types only: value = raw * scale + offset
    double offset = 0.0;  // integer types only
    uint64_t data_offset = 0;
    uint32_t data_checksum = 0;  // as stored; meaningful with kFlagChecksums
};

// A channel's values without its texts: what reading its samples needs, kept and checked
// without any allocation.
struct EntryValues {
    double dt = 0.0;
    int32_t points = 0;
    StoredType type = StoredType::float64;
    double scale = 1.0;
    double offset = 0.0;
    uint64_t data_offset = 0;
    uint32_t data_checksum = 0;  // as stored; meaningful with kFlagChecksums
};

EntryValues ValuesOf(const ChannelInfo& channel);

bool ParseHeader(const ByteSource& source, HeaderInfo* header, Defect* defect);

// Reads and checks all header.channel_count entries of the table.
bool ParseChannelTable(const ByteSource& source, const HeaderInfo& header,
                       std::vector<ChannelInfo>* channels, Defect* defect);

// Checks one kEntrySize-byte table entry exactly as ParseChannelTable does, without copying
// its texts: fills *values and the length of the name that starts the entry.
bool ParseEntryValues(const unsigned char* entry, int index, EntryValues* values,
                      size_t* name_length, Defect* defect);

// The checks on a channel's values that do not depend on the file: points in 0..INT32_MAX
// and, for the integer types, a finite scale and offset. index only labels the defect.
bool CheckEntryValues(const EntryValues& values, int index, Defect* defect);

// Checks that the channel's samples lie inside a source of source_size bytes.
bool CheckDataSpan(const ChannelInfo& channel, int index, uint64_t source_size, Defect* defect);
bool CheckEntrySpan(const EntryValues& values, int index, uint64_t source_size, Defect* defect);

}  // namespace kq3
