#include "table_records.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chunk_buffer.h"
#include "kq3/crc32c.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_format.h"
#include "little_endian.h"
#include "record_layout.h"

namespace kq3 {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// Non-zero when the word holds a zero byte (exactly; only which marks are set above the first
// zero byte may be spurious).
inline uint64_t ZeroMarks(uint64_t word) {
    return (word - kOnes) & ~word & kHighs;
}

inline uint64_t WordAt(const unsigned char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether a double's bits are neither an infinity nor a NaN.
inline bool FiniteBits(uint64_t bits) {
    return ((bits >> 52) & 0x7FF) != 0x7FF;
}

// The checks of ParseEntryValues, without a message: the name and the unit end inside their
// fields, points in 0..INT32_MAX, a known stored type and, for the integer types, a finite
// scale and offset.
inline bool EntryIsSound(const unsigned char* entry) {
    static_assert(kEntryName == 0 && kNameSize == 48 && kEntryUnit == 48 && kUnitSize == 16);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto zeros_at = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + at)), zero);
    };
    const int name_zero =
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(zeros_at(0), zeros_at(16)), zeros_at(32)));
    const int unit_zero = _mm_movemask_epi8(zeros_at(kEntryUnit));
#else
    uint64_t name_zero = 0;
    for (size_t at = 0; at < kNameSize; at += 8) name_zero |= ZeroMarks(WordAt(entry + at));
    const uint64_t unit_zero =
        ZeroMarks(WordAt(entry + kEntryUnit)) | ZeroMarks(WordAt(entry + kEntryUnit + 8));
#endif
    const auto points = LoadLittle<uint64_t>(entry + kEntryPoints);
    const auto type = LoadLittle<uint32_t>(entry + kEntryType);
    const StoredTypeTraits* stored = FindStoredType(type);
    bool sound = name_zero != 0 && unit_zero != 0 &&
                 points <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) &&
                 stored != nullptr;
    if (stored != nullptr && stored->is_integer) {
        sound = sound && FiniteBits(LoadLittle<uint64_t>(entry + kEntryScale)) &&
                FiniteBits(LoadLittle<uint64_t>(entry + kEntryOffset));
    }
    return sound;
}

bool EntriesAreSound(const unsigned char* entries, size_t count) {
    bool sound = true;
    for (size_t i = 0; i < count; ++i) sound &= EntryIsSound(entries + i * kEntrySize);
    return sound;
}

#if defined(__SSE2__)
// Row n keeps the first n bytes of a name field and clears the rest: one load a piece instead
// of building the mask from the length.
struct NameMaskTable {
    unsigned char rows[kNameSize + 1][kNameSize];
};

constexpr NameMaskTable MakeNameMasks() {
    NameMaskTable table{};
    for (size_t n = 0; n <= kNameSize; ++n) {
        for (size_t i = 0; i < kNameSize; ++i) table.rows[n][i] = i < n ? 0xFF : 0x00;
    }
    return table;
}

const NameMaskTable& NameMasks() {
    static constexpr NameMaskTable table = MakeNameMasks();
    return table;
}
#endif

// Fills the record of one checked entry: its name zero-padded to the field, points and dt,
// and what _rddata needs in the private bytes; out_type stays the caller's. Every byte is
// stored once, straight into the record (a record made on the stack and copied would be read
// back before its pieces left the store buffer).
inline void FillRecord(const unsigned char* entry, ChannelRecord* record) {
    static_assert(sizeof record->name == kNameSize && kNameSize % 16 == 0);
#if defined(__SSE2__)
    // The name's length from the zero bytes of its 48, then its bytes kept below that length.
    const __m128i zero = _mm_setzero_si128();
    __m128i parts[3];
    uint64_t zeros = 0;
    for (int k = 0; k < 3; ++k) {
        parts[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 16 * k));
        zeros |= static_cast<uint64_t>(
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(parts[k], zero))))
                 << (16 * k);
    }
    const auto length = static_cast<size_t>(std::countr_zero(zeros));  // checked: below 48
    const unsigned char* keep = NameMasks().rows[length];
    for (int k = 0; k < 3; ++k) {
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(record->name + 16 * k),
                         _mm_and_si128(parts[k], mask));
    }
#else
    bool ended = false;
    for (size_t at = 0; at < kNameSize; at += 8) {
        uint64_t word = WordAt(entry + at);
        uint64_t marks = ZeroMarks(word);
        if constexpr (std::endian::native == std::endian::big) {
            marks = ZeroMarks(ByteSwap(word));  // in memory order
        }
        // Keep the bytes before the first zero byte, in memory order, and zero the rest.
        uint64_t keep = 0;
        if (!ended) {
            if (marks == 0) {
                keep = ~uint64_t{0};
            } else {
                const unsigned kept = static_cast<unsigned>(std::countr_zero(marks)) / 8;
                keep = kept == 0 ? 0
                       : std::endian::native == std::endian::little
                           ? (uint64_t{1} << (8 * kept)) - 1
                           : ~uint64_t{0} << (8 * (8 - kept));
                ended = true;
            }
        }
        word &= keep;
        std::memcpy(record->name + at, &word, sizeof word);
    }
#endif
    const auto points = static_cast<int32_t>(LoadLittle<uint64_t>(entry + kEntryPoints));
    record->points = points;
    record->dt = LoadLittle<double>(entry + kEntryDt);
    static_assert(kRecordPrivateTag + 4 + 2 == sizeof record->reader_private_a);
    static_assert(kRecordPrivateOffset + 8 + 4 == sizeof record->reader_private_b);
    PutPrivate(record->reader_private_a, kRecordPrivateType,
               LoadLittle<uint32_t>(entry + kEntryType));
    PutPrivate(record->reader_private_a, kRecordPrivatePoints, points);
    PutPrivate(record->reader_private_a, kRecordPrivateDataOffset,
               LoadLittle<uint64_t>(entry + kEntryDataOffset));
    PutPrivate(record->reader_private_a, kRecordPrivateTag, kRecordTag);
    PutPrivate(record->reader_private_a, kRecordPrivateTag + 4, uint16_t{0});
    PutPrivate(record->reader_private_b, kRecordPrivateScale,
               LoadLittle<double>(entry + kEntryScale));
    PutPrivate(record->reader_private_b, kRecordPrivateOffset,
               LoadLittle<double>(entry + kEntryOffset));
    static_assert(kRecordPrivateDataCrc == kRecordPrivateOffset + 8);
    PutPrivate(record->reader_private_b, kRecordPrivateDataCrc,
               LoadLittle<uint32_t>(entry + kEntryChecksum));
}

void FillRecords(const unsigned char* entries, size_t count, ChannelRecord* records) {
    for (size_t i = 0; i < count; ++i) FillRecord(entries + i * kEntrySize, &records[i]);
}

// Carries the table's checksum through the pieces of a table as they are read: with the
// header's flag, the CRC-32C that continues the header's; without it, whether every entry's
// checksum field is zero, as a file without checksums has them.
class TableVerifier {
  public:
    explicit TableVerifier(const TableChecksum* check) : check_(check) {
        if (check_ != nullptr) crc_ = check_->running;
    }
    void Add(const unsigned char* entries, size_t count) {
        if (check_ == nullptr) return;
        if (check_->carried) {
            crc_ = Crc32c(crc_, entries, count * kEntrySize);
        } else {
            clear_ = clear_ && EntryChecksumsClear(entries, count);
        }
    }
    bool Matches() const {
        if (check_ == nullptr) return true;
        return check_->carried ? crc_ == check_->expected : clear_;
    }
    const TableChecksum* check() const { return check_; }

  private:
    const TableChecksum* check_;
    uint32_t crc_ = 0;
    bool clear_ = true;
};

// Reads, checks and fills the table: the path of a table this thread has not just parsed.
TableResult ParseTable(const ByteSource& source, uint64_t table_offset, size_t entries,
                       ChannelRecord* records, unsigned char* chunk, size_t skew, size_t per_chunk,
                       TableVerifier& verifier);

// The last table this thread parsed: its bytes, in a block that a table read afresh reuses,
// and, once the same bytes have been read a second time, the records filled from them. A
// table read again with the same bytes (the same file opened once per channel, or asked about
// again) is compared with them; its records are then copied (or, the second time, filled from
// the kept bytes without checking them again) instead of checked and filled again. A table
// seen once costs no copy of its records; one that differs is read into the same block. Kept
// bytes are taken only where they passed the same checksum test that is asked for now.
struct ParsedTable {
    std::unique_ptr<unsigned char[]> block;
    size_t capacity = 0;                   // bytes of block
    const unsigned char* bytes = nullptr;  // the kept table inside block
    size_t entries = 0;                    // 0: nothing kept
    std::vector<ChannelRecord> records;    // empty until the bytes are seen a second time
    bool verified = false;                 // the bytes passed the checksum test `passed`
    TableChecksum passed;

    static ParsedTable& ForThisThread() {
        thread_local ParsedTable table;
        return table;
    }

    bool Holds(size_t count) const { return entries == count && count > 0; }

    // Whether the kept bytes passed check (none asked for: always).
    bool Passed(const TableChecksum* check) const {
        if (check == nullptr) return true;
        return verified && passed.carried == check->carried &&
               (!check->carried ||
                (passed.running == check->running && passed.expected == check->expected));
    }

    void Forget() {
        verified = false;
        entries = 0;
        bytes = nullptr;
        records.clear();
    }

    // Room for count entries placed at skew within a cache line; what was kept is gone.
    unsigned char* Room(size_t count, size_t skew) {
        Forget();
        const size_t needed = count * kEntrySize + 64;
        if (capacity < needed) {
            block.reset();
            capacity = 0;
            block.reset(new unsigned char[needed]);
            capacity = needed;
        }
        return block.get() + ((skew - reinterpret_cast<uintptr_t>(block.get())) & uintptr_t{63});
    }

    void KeepBytes(const unsigned char* table, size_t count, const TableChecksum* check) {
        bytes = table;
        entries = count;
        verified = check != nullptr;
        if (verified) passed = *check;
    }

    // The records of the kept table into the caller's, out_type left as the caller's.
    void FillFromKept(ChannelRecord* out) {
        if (records.empty()) {
            FillRecords(bytes, entries, out);
            records.assign(out, out + entries);
            return;
        }
        // A caller that hands the same table again (its out_types included) already holds
        // the records: reading them is cheaper than writing them again.
        if (std::memcmp(out, records.data(), entries * sizeof(ChannelRecord)) == 0) return;
        // Whole records, the caller's out_type put back: one run of full-width moves per
        // record instead of two ragged copies around the field. The kept records take the
        // caller's out_types, so that the same table handed again compares equal.
        for (size_t i = 0; i < records.size(); ++i) {
            const int16_t out_type = out[i].out_type;
            std::memcpy(&out[i], &records[i], sizeof(ChannelRecord));
            out[i].out_type = out_type;
            records[i].out_type = out_type;
        }
    }
};

}  // namespace

TableResult FillRecordsFromTable(const ByteSource& source, uint64_t table_offset, int32_t count,
                                 ChannelRecord* records, const TableChecksum* check) {
    TableVerifier verifier(check);
    if (count <= 0) return verifier.Matches() ? TableResult::kRead : TableResult::kBad;
    const size_t entries = static_cast<size_t>(count);
    ParsedTable& parsed = ParsedTable::ForThisThread();
    // The kernel copies out of the page cache slowly when the destination sits 8 to 24 bytes
    // past the source within a cache line; placing the bytes at the table offset's own place in
    // a line keeps the copy at full speed whatever the offset.
    const size_t skew = static_cast<size_t>(table_offset % 64);
    unsigned char* chunk = ChunkBuffer::ForThisThread() + skew;
    const size_t per_chunk = (ChunkBuffer::kSize - 64) / kEntrySize;
    // Piece by piece through the chunk buffer, each compared with the kept bytes while it is
    // in the core's cache. The first piece that differs ends the comparison: the table is
    // then read whole and parsed below.
    if (parsed.Holds(entries) && parsed.Passed(check)) {
        bool same = true;
        for (size_t first = 0; first < entries && same; first += per_chunk) {
            const size_t n = std::min(per_chunk, entries - first);
            if (!source.read_at(table_offset + first * kEntrySize, n * kEntrySize, chunk)) {
                return TableResult::kReadFailed;
            }
            same = std::memcmp(chunk, parsed.bytes + first * kEntrySize, n * kEntrySize) == 0;
        }
        if (same) {
            try {
                parsed.FillFromKept(records);
            } catch (...) {
                parsed.Forget();
                throw;
            }
            return TableResult::kRead;
        }
    }
    return ParseTable(source, table_offset, entries, records, chunk, skew, per_chunk, verifier);
}

namespace {

TableResult ParseTable(const ByteSource& source, uint64_t table_offset, size_t entries,
                       ChannelRecord* records, unsigned char* chunk, size_t skew, size_t per_chunk,
                       TableVerifier& verifier) {
    ParsedTable& parsed = ParsedTable::ForThisThread();
    // The table is read into the kept block, a chunk's worth at a time, and each piece is
    // checked while it is still in the core's cache; the records are filled once the whole
    // table has passed. A table of one chunk is read into the chunk buffer and kept by a copy.
    // (Reading it twice through the chunk buffer instead, or checking and filling in one pass
    // that keeps the records' old bytes for a failing table, measured slower.)
    if (entries <= per_chunk) {
        parsed.Forget();
        if (!source.read_at(table_offset, entries * kEntrySize, chunk)) {
            return TableResult::kReadFailed;
        }
        if (!EntriesAreSound(chunk, entries)) return TableResult::kBad;
        verifier.Add(chunk, entries);
        if (!verifier.Matches()) return TableResult::kBad;
        FillRecords(chunk, entries, records);
        unsigned char* kept = parsed.Room(entries, skew);
        std::memcpy(kept, chunk, entries * kEntrySize);
        parsed.KeepBytes(kept, entries, verifier.check());
        return TableResult::kRead;
    }
    unsigned char* table = parsed.Room(entries, skew);
    for (size_t first = 0; first < entries; first += per_chunk) {
        const size_t n = std::min(per_chunk, entries - first);
        unsigned char* piece = table + first * kEntrySize;
        if (!source.read_at(table_offset + first * kEntrySize, n * kEntrySize, piece)) {
            return TableResult::kReadFailed;
        }
        if (!EntriesAreSound(piece, n)) return TableResult::kBad;
        verifier.Add(piece, n);
    }
    if (!verifier.Matches()) return TableResult::kBad;
    FillRecords(table, entries, records);
    parsed.KeepBytes(table, entries, verifier.check());
    return TableResult::kRead;
}

}  // namespace

}  // namespace kq3
