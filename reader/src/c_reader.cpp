// The three C reader calls. Each one opens the file by path, checks what it needs against the
// file as it is now, and closes it again: no state is kept between calls, so calls on
// different headers may run on different threads at once. No exception leaves a call.
#include <cmath>
#include <cstring>
#include <vector>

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
};

template <typename Call>
int32_t Guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return kInternalFailure;
    }
}

int32_t ReadHeader(FileHeader* header, const char* path) {
    if (header == nullptr || path == nullptr) return kBadArgument;
    FileByteSource source(path);
    if (!source.is_open()) return kCannotOpen;
    HeaderInfo info;
    if (!ParseHeader(source, &info, nullptr)) return kBadFile;

    FileHeader filled{};
    PutPrivate(filled.reader_private, kHeaderPrivateTag, kHeaderTag);
    PutPrivate(filled.reader_private, kHeaderPrivateTableOffset, info.table_offset);
    // The parser guarantees a terminator inside the field, so each text fits with its zero.
    std::memcpy(filled.date_text, info.date_text.c_str(), info.date_text.size() + 1);
    std::memcpy(filled.time_text, info.time_text.c_str(), info.time_text.size() + 1);
    filled.channel_count = static_cast<int16_t>(info.channel_count);
    filled.trigger_point = info.trigger_point;
    std::memcpy(header, &filled, sizeof filled);
    return kSuccess;
}

bool FilledByReadHeader(const FileHeader& header) {
    return GetPrivate<uint32_t>(header.reader_private, kHeaderPrivateTag) == kHeaderTag;
}

void FillRecord(const ChannelInfo& channel, ChannelRecord* record) {
    std::memset(record->name, 0, sizeof record->name);
    std::memcpy(record->name, channel.name.data(), channel.name.size());
    record->points = channel.points;
    record->dt = channel.dt;
    std::memset(record->reader_private_a, 0, sizeof record->reader_private_a);
    std::memset(record->reader_private_b, 0, sizeof record->reader_private_b);
    PutPrivate(record->reader_private_a, kRecordPrivateType, static_cast<uint32_t>(channel.type));
    PutPrivate(record->reader_private_a, kRecordPrivatePoints, channel.points);
    PutPrivate(record->reader_private_a, kRecordPrivateDataOffset, channel.data_offset);
    PutPrivate(record->reader_private_a, kRecordPrivateTag, kRecordTag);
    PutPrivate(record->reader_private_b, kRecordPrivateScale, channel.scale);
    PutPrivate(record->reader_private_b, kRecordPrivateOffset, channel.offset);
}

int32_t ReadChannels(const FileHeader* header, ChannelRecord* channels, const char* path) {
    if (header == nullptr || path == nullptr || !FilledByReadHeader(*header)) return kBadArgument;
    const int32_t expected = header->channel_count;
    if (expected < 0 || (expected > 0 && channels == nullptr)) return kBadArgument;

    FileByteSource source(path);
    if (!source.is_open()) return kCannotOpen;
    HeaderInfo info;
    if (!ParseHeader(source, &info, nullptr)) return kBadFile;
    // The caller sized channels from *header; a file that changed since then is refused
    // rather than written past the caller's array.
    if (info.channel_count != expected ||
        info.table_offset !=
            GetPrivate<uint64_t>(header->reader_private, kHeaderPrivateTableOffset)) {
        return kBadFile;
    }
    std::vector<ChannelInfo> table;
    if (!ParseChannelTable(source, info, &table, nullptr)) return kBadFile;
    for (size_t i = 0; i < table.size(); ++i) FillRecord(table[i], &channels[i]);
    return kSuccess;
}

// The channel as _rdchannel stored it, or false when the record was not filled by it or its
// public fields no longer agree with what was stored.
bool ChannelFromRecord(const ChannelRecord& record, ChannelInfo* channel) {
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
    return CheckChannelValues(*channel, -1, nullptr);
}

int32_t ReadData(const FileHeader* header, ChannelRecord* record, double* dest, const char* path,
                 int32_t start, int32_t count) {
    if (header == nullptr || record == nullptr || path == nullptr) return kBadArgument;
    if (!FilledByReadHeader(*header)) return kBadArgument;
    if (start != 1 || count != record->points || record->out_type != KQ3_OUT_FLOAT64) {
        return kBadArgument;
    }
    ChannelInfo channel;
    if (!ChannelFromRecord(*record, &channel)) return kBadArgument;
    if (count > 0 && dest == nullptr) return kBadArgument;

    FileByteSource source(path);
    if (!source.is_open()) return kCannotOpen;
    HeaderInfo info;
    if (!ParseHeader(source, &info, nullptr)) return kBadFile;
    if (!CheckDataSpan(channel, -1, source.size(), nullptr)) return kBadFile;
    return ReadChannelSamples(source, channel, dest) ? kSuccess : kReadFailed;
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
