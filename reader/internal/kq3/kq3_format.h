// On-disk layout of a .kq3 file (docs/format.md). All integers and floats little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq3 {

// File header, at offset 0.
inline constexpr unsigned char kMagic[8] = {0x89, 'K', 'Q', '3', '\r', '\n', 0x1A, '\n'};
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kHeaderMagic = 0;          // 8 bytes
inline constexpr size_t kHeaderVersion = 8;        // u32
inline constexpr size_t kHeaderEntrySize = 12;     // u32, size of one table entry
inline constexpr size_t kHeaderDate = 16;          // 12 bytes, zero-terminated text
inline constexpr size_t kHeaderTime = 28;          // 12 bytes, zero-terminated text
inline constexpr size_t kHeaderChannelCount = 40;  // i32, 0 to 32767
inline constexpr size_t kHeaderTriggerPoint = 44;  // i32
inline constexpr size_t kHeaderTableOffset = 48;   // u64
inline constexpr size_t kHeaderReserved = 56;      // 8 bytes: flags and header checksum
inline constexpr size_t kHeaderFlags = 56;         // u32, kFlag* bits
inline constexpr size_t kHeaderChecksum = 60;      // u32, CRC-32C of header and table
inline constexpr uint32_t kFlagChecksums = 1;      // the checksums are present
inline constexpr size_t kDateTimeSize = 12;
inline constexpr int32_t kMaxChannels = 32767;

// Channel table entry, kEntrySize bytes each, channel_count of them at the table offset.
inline constexpr size_t kEntrySize = 128;
inline constexpr size_t kEntryName = 0;           // 48 bytes, zero-terminated text
inline constexpr size_t kEntryUnit = 48;          // 16 bytes, zero-terminated text
inline constexpr size_t kEntryDt = 64;            // f64
inline constexpr size_t kEntryPoints = 72;        // i64, 0 to INT32_MAX
inline constexpr size_t kEntryType = 80;          // u32, StoredType
inline constexpr size_t kEntryReserved = 84;      // u32: the data checksum
inline constexpr size_t kEntryChecksum = 84;      // u32, CRC-32C of the channel's samples
inline constexpr size_t kEntryScale = 88;         // f64
inline constexpr size_t kEntryOffset = 96;        // f64
inline constexpr size_t kEntryDataOffset = 104;   // u64, start of the channel's samples
inline constexpr size_t kEntryOwnChecksum = 112;  // u32, CRC-32C of this entry
inline constexpr size_t kEntryTail = 116;         // 12 bytes, zero
inline constexpr size_t kNameSize = 48;
inline constexpr size_t kUnitSize = 16;

enum class StoredType : uint32_t { float64 = 1, float32 = 2, int32 = 3, int16 = 4 };

// The one table of the stored types: everything else about a type (its size, whether it is
// scaled, its name, the raw range the writer spreads values over) is looked up here. Adding a
// type takes a row here, its conversion kernel and its case in the writer's scaling.
struct StoredTypeTraits {
    StoredType type;
    size_t sample_size;
    bool is_integer;  // value = raw * scale + offset
    const char* name;
    double raw_min;  // integer types: the symmetric raw range; 0 for the floating types
    double raw_max;
};

inline constexpr StoredTypeTraits kStoredTypes[] = {
    {StoredType::float64, 8, false, "float64", 0.0, 0.0},
    {StoredType::float32, 4, false, "float32", 0.0, 0.0},
    {StoredType::int32, 4, true, "int32", -2147483647.0, 2147483647.0},
    {StoredType::int16, 2, true, "int16", -32767.0, 32767.0},
};
inline constexpr size_t kStoredTypeCount = sizeof kStoredTypes / sizeof kStoredTypes[0];

// The row of a stored type code, or null for a value that is no known type.
constexpr const StoredTypeTraits* FindStoredType(uint32_t code) {
    // The rows are in code order from 1, so a code finds its row at once; the search covers a
    // table that ever stops being so.
    if (code - 1 < kStoredTypeCount && static_cast<uint32_t>(kStoredTypes[code - 1].type) == code) {
        return &kStoredTypes[code - 1];
    }
    for (const StoredTypeTraits& row : kStoredTypes) {
        if (static_cast<uint32_t>(row.type) == code) return &row;
    }
    return nullptr;
}

// The types stored as raw integers with a scale and an offset.
constexpr bool IsIntegerType(StoredType type) {
    const StoredTypeTraits* row = FindStoredType(static_cast<uint32_t>(type));
    return row != nullptr && row->is_integer;
}

// Bytes per stored sample; 0 for a value that is not a known type.
constexpr size_t SampleSize(uint32_t type) {
    const StoredTypeTraits* row = FindStoredType(type);
    return row != nullptr ? row->sample_size : 0;
}

const char* StoredTypeName(StoredType type);  // "float64", "float32", "int32", "int16"
bool ParseStoredType(const char* text, StoredType* type);

}  // namespace kq3
