// The three C reader calls. Each one opens the file by path and closes it again before it
// returns. What _rdheader learns is kept in the header's reader-private area: the table's
// place and the identity of the file it read. _rdchannel and _rddata compare that identity
// with the file the path names when they open it and refuse another file, so that an opening
// never mixes the tables of one file with the samples of another (a file replaced by rename
// between two calls). Nothing else is kept between calls, so calls on different headers may
// run on different threads at once. No exception leaves a call.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "chunk_buffer.h"
#include "kq3/file_byte_source.h"
#include "kq3/kq3_parse.h"
#include "kq3/kq3_reader.h"
#include "kq3/kq3_samples.h"
#include "record_layout.h"

namespace kq3 {

namespace {

// Non-zero results, distinct to help whoever debugs a caller; the contract is only "not 0".
enum ReadResult : int32_t {
    kSuccess = 0,
    kBadArgument = 1,
    kCannotOpen = 2,
    kBadFile = 3,
    kReadFailed = 4,
    kInternalFailure = 5,
    kFileReplaced = 6,
};

template <typename Call>
int32_t Guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return kInternalFailure;
    }
}

void PutIdentity(FileHeader* header, const FileIdentity& identity) {
    PutPrivate(header->reader_private, kHeaderPrivateDevice, identity.device);
    PutPrivate(header->reader_private, kHeaderPrivateInode, identity.inode);
    PutPrivate(header->reader_private, kHeaderPrivateSize, identity.size);
    PutPrivate(header->reader_private, kHeaderPrivateModifiedSeconds, identity.modified_seconds);
    PutPrivate(header->reader_private, kHeaderPrivateModifiedNanos, identity.modified_nanoseconds);
}

FileIdentity IdentityOf(const FileHeader& header) {
    FileIdentity identity;
    identity.device = GetPrivate<uint64_t>(header.reader_private, kHeaderPrivateDevice);
    identity.inode = GetPrivate<uint64_t>(header.reader_private, kHeaderPrivateInode);
    identity.size = GetPrivate<uint64_t>(header.reader_private, kHeaderPrivateSize);
    identity.modified_seconds =
        GetPrivate<int64_t>(header.reader_private, kHeaderPrivateModifiedSeconds);
    identity.modified_nanoseconds =
        GetPrivate<int64_t>(header.reader_private, kHeaderPrivateModifiedNanos);
    return identity;
}

int32_t ReadHeader(FileHeader* header, const char* path) {
    if (header == nullptr || path == nullptr) return kBadArgument;
    FileByteSource source(path);
    if (!source.is_open()) return kCannotOpen;
    HeaderInfo info;
    if (!ParseHeader(source, &info, nullptr)) return kBadFile;

    FileHeader filled{};
    PutPrivate(filled.reader_private, kHeaderPrivateTag, kHeaderTag);
    PutPrivate(filled.reader_private, kHeaderPrivateChannelCount, info.channel_count);
    PutPrivate(filled.reader_private, kHeaderPrivateTableOffset, info.table_offset);
    PutIdentity(&filled, source.identity());
    // The parser guarantees a terminator inside the field, so each text fits with its zero.
    std::memcpy(filled.date_text, info.date_text.c_str(), info.date_text.size() + 1);
    std::memcpy(filled.time_text, info.time_text.c_str(), info.time_text.size() + 1);
    filled.channel_count = static_cast<int16_t>(info.channel_count);
    filled.trigger_point = info.trigger_point;
    std::memcpy(header, &filled, sizeof filled);
    return kSuccess;
}

bool FilledByReadHeader(const FileHeader& header) {
    return GetPrivate<uint32_t>(header.reader_private, kHeaderPrivateTag) == kHeaderTag &&
           GetPrivate<int32_t>(header.reader_private, kHeaderPrivateChannelCount) ==
               header.channel_count;
}

// For a later call of the opening that filled header: kSuccess only when source opened the
// file that _rdheader read.
int32_t CheckSameFile(const FileHeader& header, const FileByteSource& source) {
    if (!source.is_open()) return kCannotOpen;
    if (!(source.identity() == IdentityOf(header))) return kFileReplaced;
    return kSuccess;
}

// Fills the record of one parsed entry: its name zero-padded to the field, points and dt,
// and what _rddata needs in the private bytes; out_type stays the caller's. The name goes
// eight bytes at a time, since the tables of many channels are mostly this.
void FillRecord(const unsigned char* entry, size_t name_length, const EntryValues& values,
                ChannelRecord* record) {
    static_assert(sizeof record->name % 8 == 0);
    for (size_t at = 0; at < sizeof record->name; at += 8) {
        uint64_t word;
        std::memcpy(&word, entry + kEntryName + at, sizeof word);
        // Keep the bytes before the terminator, in memory order, and zero the rest.
        const size_t kept = name_length <= at ? 0 : name_length - at >= 8 ? 8 : name_length - at;
        uint64_t keep = kept == 8 ? ~uint64_t{0} : 0;
        if (kept > 0 && kept < 8) {
            keep = std::endian::native == std::endian::little ? (uint64_t{1} << (8 * kept)) - 1
                                                              : ~uint64_t{0} << (8 * (8 - kept));
        }
        word &= keep;
        std::memcpy(record->name + at, &word, sizeof word);
    }
    record->points = values.points;
    record->dt = values.dt;
    std::memset(record->reader_private_a, 0, sizeof record->reader_private_a);
    std::memset(record->reader_private_b, 0, sizeof record->reader_private_b);
    PutPrivate(record->reader_private_a, kRecordPrivateType, static_cast<uint32_t>(values.type));
    PutPrivate(record->reader_private_a, kRecordPrivatePoints, values.points);
    PutPrivate(record->reader_private_a, kRecordPrivateDataOffset, values.data_offset);
    PutPrivate(record->reader_private_a, kRecordPrivateTag, kRecordTag);
    PutPrivate(record->reader_private_b, kRecordPrivateScale, values.scale);
    PutPrivate(record->reader_private_b, kRecordPrivateOffset, values.offset);
}

int32_t ReadChannels(const FileHeader* header, ChannelRecord* channels, const char* path) {
    if (header == nullptr || path == nullptr || !FilledByReadHeader(*header)) return kBadArgument;
    const int32_t count = header->channel_count;
    if (count < 0 || (count > 0 && channels == nullptr)) return kBadArgument;

    FileByteSource source(path);
    if (const int32_t opened = CheckSameFile(*header, source); opened != kSuccess) {
        return opened;
    }
    // The header is not parsed again: the file is the one _rdheader read.
    const auto table_offset =
        GetPrivate<uint64_t>(header->reader_private, kHeaderPrivateTableOffset);
    const uint64_t table_size = static_cast<uint64_t>(count) * kEntrySize;
    if (table_offset < kHeaderSize || !RangeInside(table_offset, table_size, source.size())) {
        return kBadFile;
    }
    // The whole table is read at once, into the thread's chunk buffer when it fits (up to
    // 2048 channels) and otherwise into one block of its size, and then parsed in one pass.
    // A failing call must leave the caller's records as they were: each record's old bytes
    // are kept in the slot of the entry just parsed (which is no longer needed) before the
    // record is filled, and put back when a later entry fails.
    const auto table_bytes = static_cast<size_t>(table_size);
    std::unique_ptr<unsigned char[]> large;
    unsigned char* table = nullptr;
    if (table_bytes <= ChunkBuffer::kSize) {
        table = ChunkBuffer::ForThisThread();
    } else {
        large.reset(new unsigned char[table_bytes]);
        table = large.get();
    }
    if (!source.read_at(table_offset, table_bytes, table)) return kReadFailed;
    static_assert(sizeof(ChannelRecord) <= kEntrySize && kNameSize == sizeof(ChannelRecord::name));
    for (int32_t i = 0; i < count; ++i) {
        unsigned char* entry = table + static_cast<size_t>(i) * kEntrySize;
        EntryValues values;
        size_t name_length = 0;
        if (!ParseEntryValues(entry, i, &values, &name_length, nullptr)) {
            for (int32_t k = 0; k < i; ++k) {
                std::memcpy(&channels[k], table + static_cast<size_t>(k) * kEntrySize,
                            sizeof(ChannelRecord));
            }
            return kBadFile;
        }
        // The entry's name is still needed: the record's old bytes go behind it, into the
        // part of the slot that holds nothing the record needs (the 48 name bytes come first).
        std::memcpy(entry + kNameSize, &channels[i], sizeof(ChannelRecord) - kNameSize);
        unsigned char old_name[kNameSize];
        std::memcpy(old_name, channels[i].name, kNameSize);
        FillRecord(entry, name_length, values, &channels[i]);
        std::memcpy(entry, old_name, kNameSize);
    }
    return kSuccess;
}

// The channel as _rdchannel stored it, or false when the record was not filled by it or its
// public fields no longer agree with what was stored.
bool ValuesFromRecord(const ChannelRecord& record, EntryValues* channel) {
    if (GetPrivate<uint32_t>(record.reader_private_a, kRecordPrivateTag) != kRecordTag) {
        return false;
    }
    const auto type = GetPrivate<uint32_t>(record.reader_private_a, kRecordPrivateType);
    if (SampleSize(type) == 0) return false;
    channel->type = static_cast<StoredType>(type);
    channel->points = GetPrivate<int32_t>(record.reader_private_a, kRecordPrivatePoints);
    if (channel->points != record.points) return false;
    channel->data_offset = GetPrivate<uint64_t>(record.reader_private_a, kRecordPrivateDataOffset);
    channel->scale = GetPrivate<double>(record.reader_private_b, kRecordPrivateScale);
    channel->offset = GetPrivate<double>(record.reader_private_b, kRecordPrivateOffset);
    channel->dt = record.dt;
    return CheckEntryValues(*channel, -1, nullptr);
}

int32_t ReadData(const FileHeader* header, ChannelRecord* record, double* dest, const char* path,
                 int32_t start, int32_t count) {
    if (header == nullptr || record == nullptr || path == nullptr) return kBadArgument;
    if (!FilledByReadHeader(*header)) return kBadArgument;
    if (start != 1 || count != record->points || record->out_type != KQ3_OUT_FLOAT64) {
        return kBadArgument;
    }
    EntryValues channel;
    if (!ValuesFromRecord(*record, &channel)) return kBadArgument;
    if (count > 0 && dest == nullptr) return kBadArgument;

    FileByteSource source(path);
    if (const int32_t opened = CheckSameFile(*header, source); opened != kSuccess) {
        return opened;
    }
    if (!CheckEntrySpan(channel, -1, source.size(), nullptr)) return kBadFile;
    return ReadEntrySamples(source, channel, dest) ? kSuccess : kReadFailed;
}

}  // namespace

}  // namespace kq3

extern "C" {

KQ3_API int32_t KQ3_CALL _rdheader(FileHeader* header, const char* path, void* /*scratch*/) {
    return kq3::Guarded([&] { return kq3::ReadHeader(header, path); });
}

KQ3_API int32_t KQ3_CALL _rdchannel(const FileHeader* header, ChannelRecord* channels,
                                    const char* path, void* /*scratch*/) {
    return kq3::Guarded([&] { return kq3::ReadChannels(header, channels, path); });
}

KQ3_API int32_t KQ3_CALL _rddata(const FileHeader* header, ChannelRecord* channel, double* dest,
                                 const char* path, int32_t start, int32_t count,
                                 void* /*scratch*/) {
    return kq3::Guarded([&] { return kq3::ReadData(header, channel, dest, path, start, count); });
}

}  // extern "C"
