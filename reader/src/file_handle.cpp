#include "kq3/file_handle.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chunk_buffer.h"
#include "kq3/crc32c.h"
#include "kq3/file_byte_source.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_samples.h"
#include "little_endian.h"

namespace kq3 {

namespace {

static_assert(sizeof(kq3_channel_info) == 120);
static_assert(static_cast<uint32_t>(StoredType::float64) == KQ3_STORED_FLOAT64 &&
              static_cast<uint32_t>(StoredType::float32) == KQ3_STORED_FLOAT32 &&
              static_cast<uint32_t>(StoredType::int32) == KQ3_STORED_INT32 &&
              static_cast<uint32_t>(StoredType::int16) == KQ3_STORED_INT16);
static_assert(kNameSize == KQ3_NAME_SIZE && kUnitSize == KQ3_UNIT_SIZE &&
              kDateTimeSize == KQ3_DATE_TIME_SIZE && kMaxChannels == KQ3_MAX_CHANNELS);

bool Fail(Defect* defect, kq3_error code, const char* section, int channel, const char* field,
          const char* message) {
    if (defect != nullptr) *defect = Defect{code, section, channel, field, message, 0};
    return false;
}

// Copies a checked text field (its terminator inside it) whole, zero after the text.
void CopyField(const unsigned char* from, size_t size, size_t length, char* to) {
    std::memcpy(to, from, length);
    std::memset(to + length, 0, size - length);
}

void FillChannel(const unsigned char* entry, const EntryValues& values, size_t name_length,
                 kq3_channel_info* to) {
    CopyField(entry + kEntryName, kNameSize, name_length, to->name);
    const void* unit_end = std::memchr(entry + kEntryUnit, 0, kUnitSize);  // checked: present
    CopyField(
        entry + kEntryUnit, kUnitSize,
        static_cast<size_t>(static_cast<const unsigned char*>(unit_end) - (entry + kEntryUnit)),
        to->unit);
    to->dt = values.dt;
    to->scale = values.scale;
    to->offset = values.offset;
    to->data_offset = values.data_offset;
    to->data_size =
        static_cast<uint64_t>(values.points) * SampleSize(static_cast<uint32_t>(values.type));
    to->points = values.points;
    to->stored_type = static_cast<int32_t>(values.type);
    to->data_checksum = values.data_checksum;
    to->reserved = 0;
}

// The checks of ParseEntryValues and the record of FillChannel in one pass over the entry's
// bytes, sixteen at a time, with whether the samples lie inside a source of source_size
// bytes in *inside. False, having written nothing, for an entry that fails a check (and
// always where there are no SSE2 vectors): the exact path then names the defect.
inline bool FillChannelQuickly(const unsigned char* entry, uint64_t source_size,
                               kq3_channel_info* to, bool* inside) {
#if defined(__SSE2__)
    static_assert(kEntryName == 0 && kNameSize == 48 && kEntryUnit == 48 && kUnitSize == 16);
    const auto points = LoadLittle<uint64_t>(entry + kEntryPoints);
    const StoredTypeTraits* stored = FindStoredType(LoadLittle<uint32_t>(entry + kEntryType));
    if (points > static_cast<uint64_t>(INT32_MAX) || stored == nullptr) return false;
    const auto scale = LoadLittle<uint64_t>(entry + kEntryScale);
    const auto offset = LoadLittle<uint64_t>(entry + kEntryOffset);
    // An exponent of all ones: an infinity or a NaN.
    constexpr uint64_t kExponent = uint64_t{0x7FF} << 52;
    if (stored->is_integer &&
        ((scale & kExponent) == kExponent || (offset & kExponent) == kExponent)) {
        return false;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i part0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry));
    const __m128i part1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 16));
    const __m128i part2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 32));
    const __m128i unit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 48));
    auto zeros_of = [&](__m128i part) {
        return static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, zero))));
    };
    const uint64_t name_zeros = zeros_of(part0) | zeros_of(part1) << 16 | zeros_of(part2) << 32;
    const uint64_t unit_zeros = zeros_of(unit);
    if (name_zeros == 0 || unit_zeros == 0) return false;
    // The bytes before each text's first zero byte kept, the rest of the field zero.
    const __m128i name_length = _mm_set1_epi8(static_cast<char>(std::countr_zero(name_zeros)));
    const __m128i unit_length = _mm_set1_epi8(static_cast<char>(std::countr_zero(unit_zeros)));
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i sixteen = _mm_set1_epi8(16);
    auto* name = reinterpret_cast<__m128i*>(to->name);
    _mm_storeu_si128(name, _mm_and_si128(part0, _mm_cmpgt_epi8(name_length, places)));
    const __m128i places16 = _mm_add_epi8(places, sixteen);
    _mm_storeu_si128(name + 1, _mm_and_si128(part1, _mm_cmpgt_epi8(name_length, places16)));
    const __m128i places32 = _mm_add_epi8(places16, sixteen);
    _mm_storeu_si128(name + 2, _mm_and_si128(part2, _mm_cmpgt_epi8(name_length, places32)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to->unit),
                     _mm_and_si128(unit, _mm_cmpgt_epi8(unit_length, places)));
    const auto data_offset = LoadLittle<uint64_t>(entry + kEntryDataOffset);
    const uint64_t bytes = points * stored->sample_size;
    to->dt = LoadLittle<double>(entry + kEntryDt);
    to->scale = std::bit_cast<double>(scale);
    to->offset = std::bit_cast<double>(offset);
    to->data_offset = data_offset;
    to->data_size = bytes;
    to->points = static_cast<int32_t>(points);
    to->stored_type = static_cast<int32_t>(stored->type);
    to->data_checksum = LoadLittle<uint32_t>(entry + kEntryChecksum);
    to->reserved = 0;
    *inside = RangeInside(data_offset, bytes, source_size);
    return true;
#else
    (void)entry;
    (void)source_size;
    (void)to;
    (void)inside;
    return false;
#endif
}

template <size_t N>
void CopyText(const std::string& text, char (&field)[N]) {
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace

FileHandle::~FileHandle() {
    std::free(info_);
}

kq3_file_info* FileHandle::ReleaseDescription() {
    kq3_file_info* info = info_;
    info_ = nullptr;
    return info;
}

const char* FileHandle::ChannelName(int channel) const {
    if (info_ == nullptr || channel < 0 || channel >= info_->channel_count) return "";
    return info_->channels[channel].name;
}

bool FileHandle::Open(std::unique_ptr<ByteSource> source, uint32_t flags, Defect* defect,
                      std::string* channel_name) {
    source_ = std::move(source);
    flags_ = flags;
    HeaderInfo header;
    // As for kq3_describe: whatever was found in a file that changed while its header and
    // table were read proves nothing.
    const auto* file = dynamic_cast<const FileByteSource*>(source_.get());
    auto changed = [file] { return file != nullptr && !file->unchanged(); };
    if (!ParseHeader(*source_, &header, defect)) return changed() ? FileChanged(defect) : false;
    // Room for the record and every channel in one block, so that the description can be
    // handed over and freed as kq3_describe's is.
    const auto count = static_cast<size_t>(header.channel_count);  // checked: 0..32767
    info_ = static_cast<kq3_file_info*>(
        std::malloc(sizeof(kq3_file_info) + count * sizeof(kq3_channel_info)));
    if (info_ == nullptr) throw std::bad_alloc();
    std::memset(info_, 0, sizeof *info_);
    info_->file_size = source_->size();
    info_->table_offset = header.table_offset;
    info_->version = header.version;
    info_->flags = header.flags;
    info_->channel_count = 0;  // until the table has passed
    info_->trigger_point = header.trigger_point;
    CopyText(header.date_text, info_->date_text);
    CopyText(header.time_text, info_->time_text);
    info_->header_checksum = header.header_checksum;
    info_->channels = count == 0 ? nullptr : reinterpret_cast<kq3_channel_info*>(info_ + 1);
    // With the flag the checksums are verified; without it every checksum field must be zero,
    // so that clearing the flag cannot switch the verification off.
    const bool checked = (flags & KQ3_OPEN_NO_VERIFY) == 0;
    const bool carried = (header.flags & kFlagChecksums) != 0;
    const bool sound =
        ReadTable(header, checked && carried, checked && !carried, defect, channel_name);
    if (changed()) {
        if (channel_name != nullptr) channel_name->clear();
        return FileChanged(defect);
    }
    if (!sound) return false;
    info_->channel_count = header.channel_count;
    return true;
}

// The table in one pass, a chunk at a time through the thread's chunk buffer: each entry is
// checked as ParseChannelTable checks it and copied into the description while the chunk is in
// the core's cache, and with verify the checksums run over the same bytes. The defects come in
// the order kq3_check finds them: a bad field first, then samples past the end, then a table
// entry's checksum, then the header's.
bool FileHandle::ReadTable(const HeaderInfo& header, bool verify, bool require_clear,
                           Defect* defect, std::string* channel_name) {
    const uint64_t table_size = static_cast<uint64_t>(header.channel_count) * kEntrySize;
    if (header.table_offset < kHeaderSize) {
        char text[160];
        std::snprintf(text, sizeof text, "table offset %" PRIu64 " lies inside the %zu-byte header",
                      header.table_offset, kHeaderSize);
        return Fail(defect, KQ3_ERR_TABLE, "table", -1, "table_offset", text);
    }
    if (!RangeInside(header.table_offset, table_size, source_->size())) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "table of %d entries at offset %" PRIu64
                      " runs past the end of the file (%" PRIu64 " bytes)",
                      header.channel_count, header.table_offset, source_->size());
        return Fail(defect, KQ3_ERR_TABLE, "table", -1, "table_offset", text);
    }
    uint32_t header_crc = 0;
    if (verify) {
        unsigned char bytes[kHeaderSize];
        if (!source_->read_at(0, sizeof bytes, bytes)) {
            return Fail(defect, KQ3_ERR_READ, "header", -1, "header_checksum",
                        "header and table could not be read again");
        }
        header_crc = HeaderChecksum(bytes, bytes, 0);
    }
    const auto entries = static_cast<size_t>(header.channel_count);
    // The kernel copies out of the page cache slowly when the destination sits 8 to 24 bytes
    // past the source within a cache line; the bytes go to the table offset's own place in a
    // line.
    const size_t skew = static_cast<size_t>(header.table_offset % 64);
    unsigned char* chunk = entries == 0 ? nullptr : ChunkBuffer::ForThisThread() + skew;
    constexpr size_t per_chunk = (ChunkBuffer::kSize - 64) / kEntrySize;
    // The entries' own checksums of a chunk, computed together (verify only).
    std::unique_ptr<uint32_t[]> sum_block(verify ? new uint32_t[per_chunk] : nullptr);
    uint32_t* const sums = sum_block.get();
    int past_end = -1;         // first channel whose samples lie past the end
    int entry_mismatch = -1;   // first entry whose own checksum does not match
    int entry_not_clear = -1;  // without checksums: first entry with a checksum field set
    uint32_t mismatch_stored = 0, mismatch_computed = 0;
    const uint64_t size = source_->size();
    for (size_t first = 0; first < entries; first += per_chunk) {
        const size_t n = std::min(per_chunk, entries - first);
        if (!source_->read_at(header.table_offset + first * kEntrySize, n * kEntrySize, chunk)) {
            return Fail(defect, KQ3_ERR_READ, "table", -1, "table_offset",
                        "table could not be read");
        }
        if (verify) {
            header_crc = Crc32c(header_crc, chunk, n * kEntrySize);
            EntryChecksums(chunk, n, sums);
        }
        for (size_t k = 0; k < n; ++k) {
            const unsigned char* entry = chunk + k * kEntrySize;
            const int index = static_cast<int>(first + k);
            kq3_channel_info* to = &info_->channels[index];
            bool inside = true;
            if (!FillChannelQuickly(entry, size, to, &inside)) {
                EntryValues values;
                size_t name_length = 0;
                if (!ParseEntryValues(entry, index, &values, &name_length, defect)) return false;
                FillChannel(entry, values, name_length, to);
                inside = CheckEntrySpan(values, index, size, nullptr);
            }
            if (!inside && past_end < 0) past_end = index;
            if (require_clear && entry_not_clear < 0 && !EntryChecksumsClear(entry, 1)) {
                entry_not_clear = index;
            }
            if (verify && entry_mismatch < 0) {
                const uint32_t stored = LoadLittle<uint32_t>(entry + kEntryOwnChecksum);
                const uint32_t computed = sums[k];
                if (computed != stored) {
                    entry_mismatch = index;
                    mismatch_stored = stored;
                    mismatch_computed = computed;
                }
            }
        }
    }
    if (past_end >= 0) {
        CheckEntrySpan(ValuesOfChannel(past_end), past_end, size, defect);
        if (channel_name != nullptr) *channel_name = info_->channels[past_end].name;
        return false;
    }
    // Without the flag every checksum field is zero, the header's first, as kq3_check finds them.
    if (require_clear && header.header_checksum != 0) {
        return Fail(defect, KQ3_ERR_CHECKSUM, "header", -1, "flags",
                    "flags say the file carries no checksums, yet its header checksum is set: "
                    "the file was damaged after it was written");
    }
    if (entry_not_clear >= 0) {
        if (channel_name != nullptr) *channel_name = info_->channels[entry_not_clear].name;
        return Fail(defect, KQ3_ERR_CHECKSUM, "table", entry_not_clear,
                    info_->channels[entry_not_clear].data_checksum != 0 ? "data_checksum"
                                                                        : "entry_checksum",
                    "the header's flags say the file carries no checksums, yet this entry's "
                    "checksum is set: the file was damaged after it was written");
    }
    if (entry_mismatch >= 0) {
        if (channel_name != nullptr) *channel_name = info_->channels[entry_mismatch].name;
        return EntryChecksumMismatch(entry_mismatch, mismatch_stored, mismatch_computed, defect);
    }
    if (verify && header_crc != header.header_checksum) {
        return HeaderChecksumMismatch(header.header_checksum, header_crc, defect);
    }
    return true;
}

EntryValues FileHandle::ValuesOfChannel(int32_t channel) const {
    const kq3_channel_info& from = info_->channels[channel];
    EntryValues values;
    values.dt = from.dt;
    values.points = from.points;
    values.type = static_cast<StoredType>(from.stored_type);
    values.scale = from.scale;
    values.offset = from.offset;
    values.data_offset = from.data_offset;
    values.data_checksum = from.data_checksum;
    return values;
}

bool FileHandle::CheckRange(int32_t channel, int64_t first, int64_t count, Defect* defect) const {
    char text[200];
    if (channel < 0 || channel >= info_->channel_count) {
        std::snprintf(text, sizeof text, "channel %d is outside the table of %d channels",
                      static_cast<int>(channel), static_cast<int>(info_->channel_count));
        return Fail(defect, KQ3_ERR_ARGUMENT, "", -1, "channel", text);
    }
    const int64_t points = info_->channels[channel].points;
    if (first < 0 || count < 0 || first > points || count > points - first) {
        std::snprintf(text, sizeof text,
                      "samples from %" PRId64 ", count %" PRId64
                      ", do not lie within the channel's %" PRId64 " samples",
                      first, count, points);
        return Fail(defect, KQ3_ERR_ARGUMENT, "", channel, "range", text);
    }
    return true;
}

bool FileHandle::CoversChannel(int32_t channel, int64_t first, int64_t count) const {
    return (flags_ & KQ3_OPEN_VERIFY_DATA) != 0 && (info_->flags & kFlagChecksums) != 0 &&
           first == 0 && count == info_->channels[channel].points;
}

bool FileHandle::SamplesUnreadable(int32_t channel, Defect* defect) const {
    return Fail(defect, KQ3_ERR_READ, "data", channel, "data_offset",
                "samples could not be read: the source failed or ended early");
}

bool FileHandle::ReadValues(int32_t channel, int64_t first, int64_t count, double* dest,
                            Defect* defect) const {
    if (!CheckRange(channel, first, count, defect)) return false;
    if (count == 0) return true;
    if (dest == nullptr)
        return Fail(defect, KQ3_ERR_ARGUMENT, "", channel, "dest", "no destination given");
    const EntryValues values = ValuesOfChannel(channel);
    const bool verify = CoversChannel(channel, first, count);
    uint32_t crc = 0;
    if (!ReadEntryRange(*source_, values, static_cast<uint64_t>(first), static_cast<size_t>(count),
                        dest, verify ? &crc : nullptr)) {
        return SamplesUnreadable(channel, defect);
    }
    if (verify && crc != values.data_checksum) {
        return DataChecksumMismatch(channel, values.data_checksum, crc, defect);
    }
    return true;
}

bool FileHandle::ReadStored(int32_t channel, int64_t first, int64_t count, void* dest,
                            size_t dest_size, Defect* defect) const {
    if (!CheckRange(channel, first, count, defect)) return false;
    const size_t sample_size =
        SampleSize(static_cast<uint32_t>(info_->channels[channel].stored_type));
    // count is at most INT32_MAX and a sample at most 8 bytes.
    const uint64_t bytes = static_cast<uint64_t>(count) * sample_size;
    if (bytes > dest_size) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%" PRId64 " samples need %" PRIu64 " bytes; the destination holds %zu",
                      count, bytes, dest_size);
        return Fail(defect, KQ3_ERR_ARGUMENT, "", channel, "dest_size", text);
    }
    if (count == 0) return true;
    if (dest == nullptr)
        return Fail(defect, KQ3_ERR_ARGUMENT, "", channel, "dest", "no destination given");
    const uint64_t at =
        info_->channels[channel].data_offset + static_cast<uint64_t>(first) * sample_size;
    auto* out = static_cast<unsigned char*>(dest);
    if (!CoversChannel(channel, first, count)) {
        if (!source_->read_at(at, static_cast<size_t>(bytes), out))
            return SamplesUnreadable(channel, defect);
        return true;
    }
    // Summed a chunk's size at a time, while each piece is still in the cache.
    uint32_t crc = 0;
    for (uint64_t done = 0; done < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, ChunkBuffer::kSize));
        if (!source_->read_at(at + done, n, out + done)) return SamplesUnreadable(channel, defect);
        crc = Crc32c(crc, out + done, n);
        done += n;
    }
    const uint32_t stored = info_->channels[channel].data_checksum;
    return crc == stored || DataChecksumMismatch(channel, stored, crc, defect);
}

bool FileHandle::VerifyChannel(int32_t channel, Defect* defect) const {
    if (!CheckRange(channel, 0, 0, defect)) return false;
    if ((info_->flags & kFlagChecksums) == 0) return true;
    const kq3_channel_info& info = info_->channels[channel];
    return VerifySamples(*source_, info.data_offset, info.data_size, info.data_checksum, channel,
                         defect);
}

}  // namespace kq3
