// The three C reader calls and the optional steps around an opening. Each call opens the file
// by path and closes it again before it returns, unless the caller began the opening with
// _rdbegin: then _rdheader keeps the file open in the header's reader-private area, the later
// calls read through it, and _rdend closes it. What _rdheader learns is kept in the header's
// reader-private area: the table's place and the identity of the file it read. _rdchannel and
// _rddata compare that identity with the file they read and refuse another file, so that an
// opening never mixes the tables of one file with the samples of another (a file replaced by
// rename between two calls); a kept file is the one _rdheader read throughout. After its reads
// each call asks whether the file was rewritten in place meanwhile; in a kept opening the
// header's and the samples' reads are answered together, after the table and at _rdend, which
// saves a status call per channel. Nothing else is kept between calls, so calls on different
// headers may run on different threads at once. No exception leaves a call.
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "chunk_buffer.h"
#include "kq3/file_byte_source.h"
#include "kq3/kq3_parse.h"
#include "kq3/kq3_reader.h"
#include "kq3/kq3_samples.h"
#include "platform/file_access.h"
#include "record_layout.h"
#include "table_records.h"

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
    kOutOfMemory = KQ3_ERR_MEMORY,
    kChecksumMismatch = KQ3_ERR_CHECKSUM,
    kFileChanged = KQ3_ERR_CHANGED,
};
static_assert(kOutOfMemory > kInternalFailure && kChecksumMismatch > kOutOfMemory &&
              kFileChanged > kChecksumMismatch);

template <typename Call>
int32_t Guarded(Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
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
    PutPrivate(header->reader_private, kHeaderPrivateChangedSeconds, identity.changed_seconds);
    PutPrivate(header->reader_private, kHeaderPrivateChangedNanos, identity.changed_nanoseconds);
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
    identity.changed_seconds =
        GetPrivate<int64_t>(header.reader_private, kHeaderPrivateChangedSeconds);
    identity.changed_nanoseconds =
        GetPrivate<int64_t>(header.reader_private, kHeaderPrivateChangedNanos);
    return identity;
}

// The output that the _rddata calls of the thread's latest opening have delivered, so that
// the whole call's output decides on streaming stores. Only a hint for speed: a call made
// from inside a box of another call on the same thread starts it afresh.
struct OpeningOutput {
    static OpeningOutput& ForThisThread() {
        thread_local OpeningOutput output;
        return output;
    }
    static void Start(const FileHeader* header) {
        OpeningOutput& o = ForThisThread();
        o.header = header;
        o.bytes = 0;
    }
    // The bytes delivered before, counting points more values of header's opening.
    static uint64_t Add(const FileHeader* header, int32_t points) {
        OpeningOutput& o = ForThisThread();
        if (o.header != header) Start(header);
        const uint64_t before = o.bytes;
        o.bytes += static_cast<uint64_t>(points) * sizeof(double);
        return before;
    }
    const FileHeader* header = nullptr;
    uint64_t bytes = 0;
};

bool Began(const FileHeader& header) {
    return GetPrivate<uint32_t>(header.reader_private, kHeaderPrivateKeptTag) == kKeptTag;
}

// The descriptor _rdheader kept for header, or -1.
int KeptDescriptor(const FileHeader& header) {
    return Began(header) ? GetPrivate<int32_t>(header.reader_private, kHeaderPrivateKeptFile) : -1;
}

void MarkBegun(FileHeader* header, int fd) {
    PutPrivate(header->reader_private, kHeaderPrivateKeptTag, kKeptTag);
    PutPrivate(header->reader_private, kHeaderPrivateKeptFile, static_cast<int32_t>(fd));
}

// Closes what an earlier _rdheader kept for header; the opening stays begun.
void CloseKept(FileHeader* header) {
    if (const int fd = KeptDescriptor(*header); fd >= 0) {
        platform::CloseFile(fd);
        MarkBegun(header, -1);
    }
}

// Fills header from the file's first bytes, with the identity of the file they came from.
// Bytes read from a file that changed meanwhile may be of either version: the change is what
// went wrong then, not damage. A kept file is asked only whether it was at rest when opened:
// _rdchannel's check after the table answers for the header too.
int32_t FillHeader(FileHeader* header, const FileByteSource& source, bool kept) {
    HeaderInfo info;
    if (!ParseHeader(source, &info, nullptr)) {
        return source.unchanged() ? kBadFile : kFileChanged;
    }
    // A header checksum in a file whose flags say it has none: the flag itself was damaged.
    if ((info.flags & kFlagChecksums) == 0 && info.header_checksum != 0) return kBadFile;
    if (kept ? !source.settled() : !source.unchanged()) return kFileChanged;

    FileHeader filled{};
    PutPrivate(filled.reader_private, kHeaderPrivateTag, kHeaderTag);
    PutPrivate(filled.reader_private, kHeaderPrivateChannelCount, info.channel_count);
    PutPrivate(filled.reader_private, kHeaderPrivateTableOffset, info.table_offset);
    PutIdentity(&filled, source.identity());
    PutPrivate(filled.reader_private, kHeaderPrivateFlags, info.flags);
    PutPrivate(filled.reader_private, kHeaderPrivateChecksum, info.header_checksum);
    PutPrivate(filled.reader_private, kHeaderPrivateHeaderCrc, info.header_bytes_checksum);
    // The parser guarantees a terminator inside the field, so each text fits with its zero.
    std::memcpy(filled.date_text, info.date_text.c_str(), info.date_text.size() + 1);
    std::memcpy(filled.time_text, info.time_text.c_str(), info.time_text.size() + 1);
    filled.channel_count = static_cast<int16_t>(info.channel_count);
    filled.trigger_point = info.trigger_point;
    std::memcpy(header, &filled, sizeof filled);
    return kSuccess;
}

int32_t ReadHeader(FileHeader* header, const char* path) {
    if (header == nullptr || path == nullptr) return kBadArgument;
    OpeningOutput::Start(header);
    // A begun opening keeps the file open for the later calls; an earlier one's is closed
    // first.
    const bool keep = Began(*header);
    if (keep) CloseKept(header);
    FileByteSource source(path);
    if (!source.is_open()) return kCannotOpen;
    const int32_t filled = FillHeader(header, source, keep);
    // The descriptor is handed over only once the header is filled; on failure it is closed
    // with the source.
    if (keep && filled == kSuccess) MarkBegun(header, source.ReleaseDescriptor());
    return filled;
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
    if (!(source.identity() == IdentityOf(header))) return kFileChanged;
    return kSuccess;
}

// Runs read(source) on the file of a later call of the opening: the kept file, or the path
// opened again and checked to be the file _rdheader read.
template <typename Read>
int32_t WithFileOf(const FileHeader& header, const char* path, Read read) {
    if (const int fd = KeptDescriptor(header); fd >= 0) {
        return read(KeptFileSource(fd, IdentityOf(header)));
    }
    FileByteSource source(path);
    if (const int32_t opened = CheckSameFile(header, source); opened != kSuccess) {
        return opened;
    }
    return read(source);
}

int32_t ReadChannels(const FileHeader* header, ChannelRecord* channels, const char* path) {
    if (header == nullptr || path == nullptr || !FilledByReadHeader(*header)) return kBadArgument;
    const int32_t count = header->channel_count;
    if (count < 0 || (count > 0 && channels == nullptr)) return kBadArgument;

    return WithFileOf(*header, path, [&](const auto& source) -> int32_t {
        // The header is not parsed again: the file is the one _rdheader read.
        const auto table_offset =
            GetPrivate<uint64_t>(header->reader_private, kHeaderPrivateTableOffset);
        const uint64_t table_size = static_cast<uint64_t>(count) * kEntrySize;
        if (table_offset < kHeaderSize || !RangeInside(table_offset, table_size, source.size())) {
            return kBadFile;
        }
        TableChecksum check;
        check.carried = (GetPrivate<uint32_t>(header->reader_private, kHeaderPrivateFlags) &
                         kFlagChecksums) != 0;
        check.running = GetPrivate<uint32_t>(header->reader_private, kHeaderPrivateHeaderCrc);
        check.expected = GetPrivate<uint32_t>(header->reader_private, kHeaderPrivateChecksum);
        const TableResult result =
            FillRecordsFromTable(source, table_offset, count, channels, &check);
        // A success is rechecked too: the records may mix both versions of the file.
        if (!source.unchanged()) return kFileChanged;
        switch (result) {
            case TableResult::kRead:
                return kSuccess;
            case TableResult::kBad:
                return kBadFile;
            case TableResult::kReadFailed:
                break;
        }
        return kReadFailed;
    });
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
    const bool verified = record->out_type == KQ3_OUT_FLOAT64_VERIFIED;
    if (start != 1 || count != record->points ||
        (record->out_type != KQ3_OUT_FLOAT64 && !verified)) {
        return kBadArgument;
    }
    EntryValues channel;
    if (!ValuesFromRecord(*record, &channel)) return kBadArgument;
    if (count > 0 && dest == nullptr) return kBadArgument;

    return WithFileOf(*header, path, [&](const auto& source) -> int32_t {
        if (!CheckEntrySpan(channel, -1, source.size(), nullptr)) return kBadFile;
        const uint64_t before = OpeningOutput::Add(header, channel.points);
        const bool summed =
            verified && (GetPrivate<uint32_t>(header->reader_private, kHeaderPrivateFlags) &
                         kFlagChecksums) != 0;
        uint32_t crc = 0;
        const bool read = summed ? ReadEntrySamplesSummed(source, channel, dest, &crc, before)
                                 : ReadEntrySamples(source, channel, dest, before);
        const bool matched =
            !summed || crc == GetPrivate<uint32_t>(record->reader_private_b, kRecordPrivateDataCrc);
        // Samples read while the file was rewritten in place may be of either version. A
        // kept opening's samples that read well are proved at _rdend, once for all of them.
        constexpr bool kKept = std::is_same_v<std::decay_t<decltype(source)>, KeptFileSource>;
        if ((!kKept || !read || !matched) && !source.unchanged()) return kFileChanged;
        if (!read) return kReadFailed;
        return matched ? kSuccess : kChecksumMismatch;
    });
}

int32_t BeginOpening(FileHeader* header) {
    if (header == nullptr) return kBadArgument;
    MarkBegun(header, -1);
    return kSuccess;
}

// Closes a kept file, answering for every read made through it: kFileChanged when the file
// is no longer the one _rdheader opened.
int32_t EndOpening(FileHeader* header) {
    if (header == nullptr) return kBadArgument;
    if (!Began(*header)) return kSuccess;
    int32_t result = kSuccess;
    if (const int fd = KeptDescriptor(*header); fd >= 0) {
        if (!KeptFileSource(fd, IdentityOf(*header)).unchanged()) result = kFileChanged;
    }
    CloseKept(header);
    PutPrivate(header->reader_private, kHeaderPrivateKeptTag, uint32_t{0});
    return result;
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

KQ3_API int32_t KQ3_CALL _rdbegin(FileHeader* header, void* /*scratch*/) {
    return kq3::Guarded([&] { return kq3::BeginOpening(header); });
}

KQ3_API int32_t KQ3_CALL _rdend(FileHeader* header, void* /*scratch*/) {
    return kq3::Guarded([&] { return kq3::EndOpening(header); });
}

}  // extern "C"
