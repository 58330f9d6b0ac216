// Where the reader keeps its own data inside the caller's FileHeader and ChannelRecord, so
// that the three calls need no state between them. Values are copied in and out with memcpy
// at fixed offsets; the caller never interprets these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kq3/kq3_reader.h"

namespace kq3 {

static_assert(sizeof(FileHeader) == 2848);
static_assert(offsetof(FileHeader, reader_private) == 0);
static_assert(offsetof(FileHeader, date_text) == 344);
static_assert(offsetof(FileHeader, time_text) == 356);
static_assert(offsetof(FileHeader, reserved_a) == 368);
static_assert(offsetof(FileHeader, channel_count) == 1364);
static_assert(offsetof(FileHeader, reserved_b) == 1366);
static_assert(offsetof(FileHeader, trigger_point) == 1368);
static_assert(offsetof(FileHeader, reserved_c) == 1372);
static_assert(sizeof(FileHeader::date_text) == 12 && sizeof(FileHeader::time_text) == 12);

static_assert(sizeof(ChannelRecord) == 104);
static_assert(offsetof(ChannelRecord, name) == 0);
static_assert(offsetof(ChannelRecord, points) == 48);
static_assert(offsetof(ChannelRecord, out_type) == 52);
static_assert(offsetof(ChannelRecord, reader_private_a) == 54);
static_assert(offsetof(ChannelRecord, dt) == 76);
static_assert(offsetof(ChannelRecord, reader_private_b) == 84);
static_assert(sizeof(ChannelRecord::name) == 48);

// FileHeader::reader_private: a tag saying _rdheader filled the header, the channel count and
// table offset it read, and the identity of the file it read them from, which the later calls
// of the opening compare with the file the path names then.
inline constexpr uint32_t kHeaderTag = 0x4B513348;           // "HQ3K" in memory order
inline constexpr size_t kHeaderPrivateTag = 0;               // u32
inline constexpr size_t kHeaderPrivateChannelCount = 4;      // i32
inline constexpr size_t kHeaderPrivateTableOffset = 8;       // u64
inline constexpr size_t kHeaderPrivateDevice = 16;           // u64
inline constexpr size_t kHeaderPrivateInode = 24;            // u64
inline constexpr size_t kHeaderPrivateSize = 32;             // u64
inline constexpr size_t kHeaderPrivateModifiedSeconds = 40;  // i64
inline constexpr size_t kHeaderPrivateModifiedNanos = 48;    // i64
inline constexpr size_t kHeaderPrivateChangedSeconds = 56;   // i64
inline constexpr size_t kHeaderPrivateChangedNanos = 64;     // i64
inline constexpr size_t kHeaderPrivateFlags = 72;            // u32, the header's flags
inline constexpr size_t kHeaderPrivateChecksum = 76;         // u32, the header's checksum
// u32: the running CRC-32C of the 64 header bytes (its own checksum taken as zero), which
// the table's bytes continue.
inline constexpr size_t kHeaderPrivateHeaderCrc = 80;
// The file kept open for the opening, after _rdbegin: a tag saying the caller ends the opening
// with _rdend, and the descriptor (-1 while none is open).
inline constexpr uint32_t kKeptTag = 0x4B513344;      // "DQ3K" in memory order
inline constexpr size_t kHeaderPrivateKeptTag = 84;   // u32
inline constexpr size_t kHeaderPrivateKeptFile = 88;  // i32

// ChannelRecord::reader_private_a: stored type, points as read, data offset, and a tag saying
// _rdchannel filled the record.
inline constexpr uint32_t kRecordTag = 0x4B513343;     // "CQ3K" in memory order
inline constexpr size_t kRecordPrivateType = 0;        // u32
inline constexpr size_t kRecordPrivatePoints = 4;      // i32
inline constexpr size_t kRecordPrivateDataOffset = 8;  // u64
inline constexpr size_t kRecordPrivateTag = 16;        // u32
// ChannelRecord::reader_private_b: the integer types' scale and offset.
inline constexpr size_t kRecordPrivateScale = 0;   // f64
inline constexpr size_t kRecordPrivateOffset = 8;  // f64

static_assert(kHeaderPrivateKeptFile + 4 <= sizeof(FileHeader::reader_private));
static_assert(kRecordPrivateTag + 4 <= sizeof(ChannelRecord::reader_private_a));
static_assert(kRecordPrivateOffset + 8 <= sizeof(ChannelRecord::reader_private_b));

template <typename T, size_t N>
void PutPrivate(unsigned char (&area)[N], size_t at, T value) {
    static_assert(sizeof(T) <= N);
    std::memcpy(area + at, &value, sizeof value);
}

template <typename T, size_t N>
T GetPrivate(const unsigned char (&area)[N], size_t at) {
    static_assert(sizeof(T) <= N);
    T value;
    std::memcpy(&value, area + at, sizeof value);
    return value;
}

}  // namespace kq3
