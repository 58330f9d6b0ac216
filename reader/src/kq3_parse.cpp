/*
 * Decodes the header and channel table of a .kq3 source and checks the fields that locating the
 * samples depends on. ParseHeader comes first, because its channel count and table offset tell
 * ParseChannelTable what to read. The table is read in one piece and each entry goes through
 * ParseEntry and ParseEntryValues. CheckEntrySpan then compares an entry's samples with the source
 * size, without reading them. Failures are reported through Fail, and header and channels are
 * handed out only when all of their own checks pass.
 */
#include "kq3/kq3_parse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "kq3/kq3_checksums.h"
#include "little_endian.h"

namespace kq3 {

namespace {

// Section names for a Defect. Header checks pair them with channel -1, entry checks with the
// entry's index.
constexpr const char* kHeaderSection = "header";
constexpr const char* kTableSection = "table";
constexpr const char* kDataSection = "data";

// Fills *defect (when not null) and returns false, so that a check reads
// `if (bad) return Fail(...)`.
[[gnu::format(printf, 6, 7)]] bool Fail(Defect* defect, kq3_error code, const char* section,
                                        int channel, const char* field, const char* format, ...) {
    // Leaves before any formatting, so a caller that wants only the yes or no does not pay for the
    // message.
    if (defect == nullptr) return false;
    char text[256];
    va_list args;
    va_start(args, format);
    // A message over 255 characters is cut there and still gets its terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    defect->code = code;
    defect->section = section;
    defect->channel = channel;
    defect->field = field;
    defect->message = text;
    return false;
}

// Text of a fixed-size field that must hold a zero terminator; false if it does not.
bool FieldText(const unsigned char* field, size_t field_size, std::string* text) {
    // The search is bounded by field_size, so a field without a terminator is not read past. Bytes
    // after the first zero are ignored.
    const void* end = std::memchr(field, 0, field_size);
    if (end == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(field),
                 static_cast<size_t>(static_cast<const unsigned char*>(end) - field));
    return true;
}

// Index of the first zero byte of a field whose size is a multiple of 8, or size when there is
// none; eight bytes a step, since for fields this short a library call costs more than the
// search.
size_t FirstZero(const unsigned char* field, size_t size) {
    // Subtracting kOnes makes a zero byte borrow, which sets its high bit; ~word drops bytes whose
    // high bit was set already. The borrow can also mark a 0x01 byte just above: bytes 00 01 load
    // as 0x0100, and both come out marked.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    // Each step loads a whole word, so a size that is not a multiple of 8 would read past the
    // field. FieldLength tests this before calling.
    for (size_t at = 0; at < size; at += 8) {
        uint64_t word;
        // The field may lie at any alignment, so the word is copied out and not read through a
        // cast pointer.
        std::memcpy(&word, field + at, sizeof word);
        // Puts the field's earlier bytes in the lower bits on big-endian hosts too; the search for
        // the lowest mark depends on it.
        if constexpr (std::endian::native == std::endian::big) word = ByteSwap(word);
        // The lowest marked byte is the first zero byte; marks above it may be spurious.
        const uint64_t zeros = (word - kOnes) & ~word & kHighs;
        // Byte k is marked at bit 8k + 7, and dividing by 8 gives k back. For "Volt" and a zero
        // the lowest mark is bit 39, and 39 / 8 = 4.
        if (zeros != 0) return at + static_cast<size_t>(std::countr_zero(zeros)) / 8;
    }
    return size;
}

// Length of the text in a fixed-size field that must hold a zero terminator; false if it
// does not.
bool FieldLength(const unsigned char* field, size_t field_size, size_t* length) {
    if (field_size % 8 == 0) {
        *length = FirstZero(field, field_size);
        // FirstZero returns the field's size when it finds no zero, so equality means the
        // terminator is missing.
        return *length < field_size;
    }
    const void* end = std::memchr(field, 0, field_size);
    if (end == nullptr) return false;
    *length = static_cast<size_t>(static_cast<const unsigned char*>(end) - field);
    return true;
}

// Decodes into locals first, so *channel is untouched when the entry is refused.
bool ParseEntry(const unsigned char* entry, int index, ChannelInfo* channel, Defect* defect) {
    EntryValues values;
    size_t name_length = 0;
    if (!ParseEntryValues(entry, index, &values, &name_length, defect)) return false;
    size_t unit_length = 0;
    // ParseEntryValues hands out only the name's length, so the unit's is searched for again.
    FieldLength(entry + kEntryUnit, kUnitSize, &unit_length);  // checked above
    channel->name.assign(reinterpret_cast<const char*>(entry + kEntryName), name_length);
    channel->unit.assign(reinterpret_cast<const char*>(entry + kEntryUnit), unit_length);
    channel->dt = values.dt;
    channel->points = values.points;
    channel->type = values.type;
    channel->scale = values.scale;
    channel->offset = values.offset;
    channel->data_offset = values.data_offset;
    channel->data_checksum = values.data_checksum;
    return true;
}

}  // namespace

// Drops name and unit, which lets CheckDataSpan use the check written for EntryValues.
EntryValues ValuesOf(const ChannelInfo& channel) {
    EntryValues values;
    values.dt = channel.dt;
    values.points = channel.points;
    values.type = channel.type;
    values.scale = channel.scale;
    values.offset = channel.offset;
    values.data_offset = channel.data_offset;
    values.data_checksum = channel.data_checksum;
    return values;
}

// Gives the name as a length within entry and builds no strings on success. *values is filled
// field by field, so after a false return it may be half written and must not be used.
bool ParseEntryValues(const unsigned char* entry, int index, EntryValues* values,
                      size_t* name_length, Defect* defect) {
    if (!FieldLength(entry + kEntryName, kNameSize, name_length)) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "name",
                    "name has no zero terminator in its %zu bytes", kNameSize);
    }
    size_t unit_length = 0;
    if (!FieldLength(entry + kEntryUnit, kUnitSize, &unit_length)) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "unit",
                    "unit has no zero terminator in its %zu bytes", kUnitSize);
    }
    values->dt = LoadLittle<double>(entry + kEntryDt);

    const int64_t points = LoadLittle<int64_t>(entry + kEntryPoints);
    // The file holds 64 bits but the reader keeps 32, so the range is tested before narrowing.
    // Otherwise 4294967297 would pass as 1 point.
    if (points < 0 || points > std::numeric_limits<int32_t>::max()) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "points",
                    "point count %lld is outside 0..%d", static_cast<long long>(points),
                    std::numeric_limits<int32_t>::max());
    }
    values->points = static_cast<int32_t>(points);

    const uint32_t type = LoadLittle<uint32_t>(entry + kEntryType);
    // SampleSize gives 0 for an unknown type. Testing the raw number first means only known types
    // are cast to StoredType.
    if (SampleSize(type) == 0) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "type",
                    "stored type %u is not a known type", type);
    }
    values->type = static_cast<StoredType>(type);
    values->scale = LoadLittle<double>(entry + kEntryScale);
    values->offset = LoadLittle<double>(entry + kEntryOffset);
    values->data_offset = LoadLittle<uint64_t>(entry + kEntryDataOffset);
    values->data_checksum = LoadLittle<uint32_t>(entry + kEntryChecksum);
    // The rest of CheckEntryValues; points and type were checked above.
    if (IsIntegerType(values->type) &&
        !(std::isfinite(values->scale) && std::isfinite(values->offset))) {
        // Reached only when an integer type's scale or offset is NaN or infinite, so this call
        // must fail. It is made to pick the field and word the defect.
        return CheckEntryValues(*values, index, defect);
    }
    return true;
}

// Magic, version and entry size are checked before the other fields, so a file of another kind or
// version is reported as that and not as, say, a bad channel count. *header is written only on
// success.
bool ParseHeader(const ByteSource& source, HeaderInfo* header, Defect* defect) {
    unsigned char bytes[kHeaderSize];
    if (source.size() < kHeaderSize) {
        // Bytes that differ from the magic make it some other kind of file; a true prefix of
        // a header is a .kq3 file cut short.
        const size_t present = std::min<size_t>(static_cast<size_t>(source.size()), sizeof kMagic);
        if (present > 0 && source.read_at(0, present, bytes) &&
            std::memcmp(bytes, kMagic, present) != 0) {
            return Fail(defect, KQ3_ERR_NOT_KQ3, kHeaderSection, -1, "magic",
                        "file does not start with the .kq3 magic");
        }
        // An empty file shows no trace of the magic and counts as another kind of file. This is
        // also where a failed read of the short start ends up.
        return Fail(defect, present == 0 ? KQ3_ERR_NOT_KQ3 : KQ3_ERR_HEADER, kHeaderSection, -1,
                    "size", "file is %llu bytes, shorter than the %zu-byte header",
                    static_cast<unsigned long long>(source.size()), kHeaderSize);
    }
    if (!source.read_at(0, kHeaderSize, bytes)) {
        return Fail(defect, KQ3_ERR_READ, kHeaderSection, -1, "size", "header could not be read");
    }
    if (std::memcmp(bytes + kHeaderMagic, kMagic, sizeof kMagic) != 0) {
        return Fail(defect, KQ3_ERR_NOT_KQ3, kHeaderSection, -1, "magic",
                    "file does not start with the .kq3 magic");
    }
    const uint32_t version = LoadLittle<uint32_t>(bytes + kHeaderVersion);
    if (version != kFormatVersion) {
        return Fail(defect, KQ3_ERR_VERSION, kHeaderSection, -1, "version",
                    "format version %u is not %u", version, kFormatVersion);
    }
    const uint32_t entry_size = LoadLittle<uint32_t>(bytes + kHeaderEntrySize);
    // ParseChannelTable steps through the table by kEntrySize, so with another size every entry
    // after the first would be misplaced.
    if (entry_size != kEntrySize) {
        return Fail(defect, KQ3_ERR_HEADER, kHeaderSection, -1, "entry_size",
                    "table entry size %u is not %zu", entry_size, kEntrySize);
    }
    HeaderInfo parsed;
    parsed.version = version;
    if (!FieldText(bytes + kHeaderDate, kDateTimeSize, &parsed.date_text)) {
        return Fail(defect, KQ3_ERR_HEADER, kHeaderSection, -1, "date",
                    "date has no zero terminator in its %zu bytes", kDateTimeSize);
    }
    if (!FieldText(bytes + kHeaderTime, kDateTimeSize, &parsed.time_text)) {
        return Fail(defect, KQ3_ERR_HEADER, kHeaderSection, -1, "time",
                    "time has no zero terminator in its %zu bytes", kDateTimeSize);
    }
    parsed.channel_count = LoadLittle<int32_t>(bytes + kHeaderChannelCount);
    // The count is loaded as signed, so stored bytes FF FF FF FF become -1 and fail the lower
    // bound.
    if (parsed.channel_count < 0 || parsed.channel_count > kMaxChannels) {
        return Fail(defect, KQ3_ERR_HEADER, kHeaderSection, -1, "channel_count",
                    "channel count %d is outside 0..%d", parsed.channel_count, kMaxChannels);
    }
    parsed.trigger_point = LoadLittle<int32_t>(bytes + kHeaderTriggerPoint);
    // Not judged here; ParseChannelTable compares it with the header and the source size.
    parsed.table_offset = LoadLittle<uint64_t>(bytes + kHeaderTableOffset);
    parsed.flags = LoadLittle<uint32_t>(bytes + kHeaderFlags);
    parsed.header_checksum = LoadLittle<uint32_t>(bytes + kHeaderChecksum);
    // Computed while the raw header bytes are at hand. Nothing is compared here, and without the
    // flag the field keeps its initial value.
    if ((parsed.flags & kFlagChecksums) != 0) {
        parsed.header_bytes_checksum = HeaderBytesChecksum(bytes);
    }
    *header = std::move(parsed);
    return true;
}

bool ParseChannelTable(const ByteSource& source, const HeaderInfo& header,
                       std::vector<ChannelInfo>* channels, Defect* defect) {
    // Tested again because the header may not come from ParseHeader. A negative count would turn
    // into a huge table size in the cast below.
    if (header.channel_count < 0 || header.channel_count > kMaxChannels) {
        return Fail(defect, KQ3_ERR_HEADER, kHeaderSection, -1, "channel_count",
                    "channel count %d is outside 0..%d", header.channel_count, kMaxChannels);
    }
    const uint64_t table_size = static_cast<uint64_t>(header.channel_count) * kEntrySize;
    // The table may start right behind the header, at kHeaderSize, but no earlier.
    if (header.table_offset < kHeaderSize) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, -1, "table_offset",
                    "table offset %llu lies inside the %zu-byte header",
                    static_cast<unsigned long long>(header.table_offset), kHeaderSize);
    }
    // Must come before the allocation, so that a bad offset or count is refused before memory is
    // reserved for the table.
    if (!RangeInside(header.table_offset, table_size, source.size())) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, -1, "table_offset",
                    "table of %d entries at offset %llu runs past the end of the file (%llu bytes)",
                    header.channel_count, static_cast<unsigned long long>(header.table_offset),
                    static_cast<unsigned long long>(source.size()));
    }
    std::vector<unsigned char> table(static_cast<size_t>(table_size));
    if (!source.read_at(header.table_offset, table.size(), table.data())) {
        return Fail(defect, KQ3_ERR_READ, kTableSection, -1, "table_offset",
                    "table could not be read");
    }
    // Holds one element per entry in table order, so a channel's index is its position in the
    // table. A bad entry drops the whole vector and leaves *channels as it was.
    std::vector<ChannelInfo> parsed(static_cast<size_t>(header.channel_count));
    for (int i = 0; i < header.channel_count; ++i) {
        if (!ParseEntry(table.data() + static_cast<size_t>(i) * kEntrySize, i,
                        &parsed[static_cast<size_t>(i)], defect)) {
            return false;
        }
    }
    *channels = std::move(parsed);
    return true;
}

// Applies the rules of ParseEntryValues to values already in memory. Here points has 32 bits, so
// only the negative side needs a test.
bool CheckEntryValues(const EntryValues& channel, int index, Defect* defect) {
    if (channel.points < 0) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "points",
                    "point count %d is negative", channel.points);
    }
    if (SampleSize(static_cast<uint32_t>(channel.type)) == 0) {
        return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "type",
                    "stored type %u is not a known type", static_cast<unsigned>(channel.type));
    }
    // For other types scale and offset are not looked at, so a NaN there is accepted.
    if (IsIntegerType(channel.type)) {
        if (!std::isfinite(channel.scale)) {
            return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "scale",
                        "scale %g is not finite", channel.scale);
        }
        if (!std::isfinite(channel.offset)) {
            return Fail(defect, KQ3_ERR_TABLE, kTableSection, index, "offset",
                        "offset %g is not finite", channel.offset);
        }
    }
    return true;
}

bool CheckDataSpan(const ChannelInfo& channel, int index, uint64_t source_size, Defect* defect) {
    return CheckEntrySpan(ValuesOf(channel), index, source_size, defect);
}

bool CheckEntrySpan(const EntryValues& channel, int index, uint64_t source_size, Defect* defect) {
    // The byte count below needs valid points and a known type. When either is wrong,
    // CheckEntryValues fails on the same condition and fills the defect.
    if (channel.points < 0 || SampleSize(static_cast<uint32_t>(channel.type)) == 0) {
        return CheckEntryValues(channel, index, defect);
    }
    // points is at most INT32_MAX and a sample at most 8 bytes, so this cannot overflow.
    const uint64_t bytes =
        static_cast<uint64_t>(channel.points) * SampleSize(static_cast<uint32_t>(channel.type));
    // 1000 points of 8 bytes at offset 200 take up bytes 200 to 8199, so the source must hold at
    // least 8200.
    if (!RangeInside(channel.data_offset, bytes, source_size)) {
        return Fail(
            defect, KQ3_ERR_DATA_PAST_END, kDataSection, index, "data_offset",
            "%llu bytes of samples at offset %llu run past the end of the file (%llu bytes)",
            static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(channel.data_offset),
            static_cast<unsigned long long>(source_size));
    }
    return true;
}

}  // namespace kq3
