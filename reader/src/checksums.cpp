/*
 * Computes the CRC-32C sums that protect a file's header, table entries and samples, and compares
 * them with the stored ones. Both checks of a whole file start from a finished description and
 * branch on its checksum flag: with the flag set, the bytes are read again and summed; without it,
 * the header check wants the checksum fields zero and the data check has nothing to do. The first
 * failure ends a check and leaves through Fail, which fills the caller's Defect. Only the thread's
 * chunk buffer and a remembered CPU probe outlive a call.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_buffer.h"
#include "kq3/crc32c.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_format.h"
#include "little_endian.h"

namespace kq3 {

namespace {

bool Fail(Defect* defect, kq3_error code, const char* section, int channel, const char* field,
          const std::string& message) {
    // Callers that want only the verdict pass a null defect. The result is false in either case,
    // so a check can return Fail's result directly.
    if (defect != nullptr) *defect = Defect{code, section, channel, field, message, 0};
    return false;
}

std::string Mismatch(const char* what, uint32_t stored, uint32_t computed) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s do not match their checksum (stored 0x%08x, computed 0x%08x): the file "
                  "was damaged after it was written",
                  what, stored, computed);
    return text;
}

bool VerifyHeader(const ByteSource& source, const FileDescription& description, Defect* defect) {
    unsigned char header[kHeaderSize];
    std::vector<unsigned char> table(static_cast<size_t>(description.channels.size()) * kEntrySize);
    if (!source.read_at(0, sizeof header, header) ||
        !source.read_at(description.table_offset, table.size(), table.data())) {
        return Fail(defect, KQ3_ERR_READ, "header", -1, "header_checksum",
                    "header and table could not be read again");
    }
    // The entries first: the header checksum covers the table too, so a damaged entry would
    // otherwise be reported as a damaged header.
    for (size_t i = 0; i < description.channels.size(); ++i) {
        const unsigned char* entry = table.data() + i * kEntrySize;
        const uint32_t stored = LoadLittle<uint32_t>(entry + kEntryOwnChecksum);
        const uint32_t computed = EntryChecksum(entry);
        if (computed != stored) {
            return EntryChecksumMismatch(static_cast<int>(i), stored, computed, defect);
        }
    }
    // Reached only when each entry matches its own sum, so a mismatch here points to the header's
    // bytes or to entries that were swapped or replaced whole.
    const uint32_t computed = HeaderChecksum(header, table.data(), table.size());
    if (computed != description.header_checksum) {
        return HeaderChecksumMismatch(description.header_checksum, computed, defect);
    }
    return true;
}

// A file whose flag says it has no checksums: every checksum field must be zero.
bool VerifyFieldsClear(const ByteSource& source, const FileDescription& description,
                       Defect* defect) {
    // A set checksum beside a cleared flag means that the flag or the field was damaged; without
    // this test a damaged flag would silently switch off all checking.
    if (description.header_checksum != 0) {
        return Fail(defect, KQ3_ERR_CHECKSUM, "header", -1, "flags",
                    "flags say the file carries no checksums, yet its header checksum is set: "
                    "the file was damaged after it was written");
    }
    std::vector<unsigned char> table(static_cast<size_t>(description.channels.size()) * kEntrySize);
    if (!source.read_at(description.table_offset, table.size(), table.data())) {
        return Fail(defect, KQ3_ERR_READ, "table", -1, "entry_checksum",
                    "table could not be read again");
    }
    for (size_t i = 0; i < description.channels.size(); ++i) {
        const unsigned char* entry = table.data() + i * kEntrySize;
        if (!EntryChecksumsClear(entry, 1)) {
            // When both of the entry's fields are set, the data checksum is the one named.
            const bool data = LoadLittle<uint32_t>(entry + kEntryChecksum) != 0;
            return Fail(defect, KQ3_ERR_CHECKSUM, "table", static_cast<int>(i),
                        data ? "data_checksum" : "entry_checksum",
                        "the header's flags say the file carries no checksums, yet this "
                        "entry's checksum is set: the file was damaged after it was written");
        }
    }
    return true;
}

bool VerifyData(const ByteSource& source, const ChannelInfo& channel, int index, Defect* defect) {
    // The span was checked against the file's size when the file was described.
    const uint64_t bytes =
        static_cast<uint64_t>(channel.points) * SampleSize(static_cast<uint32_t>(channel.type));
    // The 64-bit product matters: 2,000,000,000 points of a two-byte type make 4,000,000,000
    // bytes, beyond int32_t.
    return VerifySamples(source, channel.data_offset, bytes, channel.data_checksum, index, defect);
}

}  // namespace

// Sums the samples chunk by chunk, handing each crc to the next call, so the result equals one
// pass over the whole span. With 256 KiB chunks, 600,000 bytes are read as 262,144, 262,144 and
// 75,712. An empty span reads nothing, and its sum of 0 matches only a stored 0.
bool VerifySamples(const ByteSource& source, uint64_t data_offset, uint64_t bytes, uint32_t stored,
                   int index, Defect* defect) {
    uint64_t remaining = bytes;
    uint64_t at = data_offset;
    uint32_t crc = 0;
    if (remaining > 0) {
        unsigned char* const chunk = ChunkBuffer::ForThisThread();
        while (remaining > 0) {
            const size_t n = remaining < ChunkBuffer::kSize ? static_cast<size_t>(remaining)
                                                            : ChunkBuffer::kSize;
            if (!source.read_at(at, n, chunk)) {
                return Fail(defect, KQ3_ERR_READ, "data", index, "data_checksum",
                            "samples could not be read");
            }
            crc = Crc32c(crc, chunk, n);
            at += n;
            remaining -= n;
        }
    }
    // DataChecksumMismatch returns false, so the right side both reports the mismatch and supplies
    // the result.
    return crc == stored || DataChecksumMismatch(index, stored, crc, defect);
}

bool EntryChecksumMismatch(int index, uint32_t stored, uint32_t computed, Defect* defect) {
    return Fail(defect, KQ3_ERR_CHECKSUM, "table", index, "entry_checksum",
                Mismatch("entry bytes", stored, computed));
}

bool HeaderChecksumMismatch(uint32_t stored, uint32_t computed, Defect* defect) {
    return Fail(defect, KQ3_ERR_CHECKSUM, "header", -1, "header_checksum",
                Mismatch("header bytes", stored, computed));
}

bool DataChecksumMismatch(int index, uint32_t stored, uint32_t computed, Defect* defect) {
    return Fail(defect, KQ3_ERR_CHECKSUM, "data", index, "data_checksum",
                Mismatch("samples", stored, computed));
}

// Sums the header with four zero bytes in place of its checksum field, since a sum cannot cover
// its own value. The result is also a valid starting crc for the bytes that follow, which
// HeaderChecksum relies on.
uint32_t HeaderBytesChecksum(const unsigned char* header) {
    static constexpr unsigned char kZero[4] = {};
    uint32_t crc = Crc32c(0, header, kHeaderChecksum);
    crc = Crc32c(crc, kZero, sizeof kZero);
    return Crc32c(crc, header + kHeaderChecksum + 4, kHeaderSize - kHeaderChecksum - 4);
}

uint32_t HeaderChecksum(const unsigned char* header, const unsigned char* table,
                        size_t table_size) {
    // The entries go in as stored, their own checksums included and not zeroed, so this sum
    // depends on every table byte and on the order of the entries.
    return Crc32c(HeaderBytesChecksum(header), table, table_size);
}

// Gathers the bits of both checksum fields of count entries; one set bit anywhere makes the answer
// false, and no entries at all count as clear.
bool EntryChecksumsClear(const unsigned char* entries, size_t count) {
    uint32_t any = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = entries + i * kEntrySize;
        any |= LoadLittle<uint32_t>(entry + kEntryChecksum) |
               LoadLittle<uint32_t>(entry + kEntryOwnChecksum);
    }
    return any == 0;
}

uint32_t EntryChecksum(const unsigned char* entry) {
    // One call over a copy with the checksum zeroed: for 128 bytes the calls cost more than
    // the copy.
    unsigned char copy[kEntrySize];
    std::memcpy(copy, entry, kEntrySize);
    // Only the entry's own checksum is blanked. The data checksum stays in, so damage to it shows
    // up here as a damaged entry.
    std::memset(copy + kEntryOwnChecksum, 0, 4);
    return Crc32c(0, copy, kEntrySize);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {

// Four entries at a time on the CPU's CRC instruction: the four chains are independent, so
// the instruction's latency is hidden, where one entry alone waits on every step.
[[gnu::target("sse4.2")]] void FourEntryChecksums(const unsigned char* entries, uint32_t* sums) {
    // The loop steps by whole words and finds the checksum by comparing offsets; at an offset that
    // is no multiple of 8 the mask would never apply.
    static_assert(kEntrySize % 8 == 0 && kEntryOwnChecksum % 8 == 0);
    const unsigned char* e0 = entries;
    const unsigned char* e1 = entries + kEntrySize;
    const unsigned char* e2 = entries + 2 * kEntrySize;
    const unsigned char* e3 = entries + 3 * kEntrySize;
    // The instruction does only the bare CRC step. Starting from all ones and inverting at the end
    // is the CRC-32C convention, needed to agree with EntryChecksum.
    uint64_t s0 = 0xFFFFFFFFu, s1 = s0, s2 = s0, s3 = s0;
    for (size_t at = 0; at < kEntrySize; at += 8) {
        // The entry's own checksum, the first four bytes of its word, counts as zero.
        const uint64_t mask = at == kEntryOwnChecksum ? ~uint64_t{0xFFFFFFFF} : ~uint64_t{0};
        // LoadLittle puts the word's first four bytes in the low half, the half the mask clears;
        // the other four still count.
        s0 = __builtin_ia32_crc32di(s0, LoadLittle<uint64_t>(e0 + at) & mask);
        s1 = __builtin_ia32_crc32di(s1, LoadLittle<uint64_t>(e1 + at) & mask);
        s2 = __builtin_ia32_crc32di(s2, LoadLittle<uint64_t>(e2 + at) & mask);
        s3 = __builtin_ia32_crc32di(s3, LoadLittle<uint64_t>(e3 + at) & mask);
    }
    sums[0] = ~static_cast<uint32_t>(s0);
    sums[1] = ~static_cast<uint32_t>(s1);
    sums[2] = ~static_cast<uint32_t>(s2);
    sums[3] = ~static_cast<uint32_t>(s3);
}

bool HasCrcInstruction() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}

}  // namespace
#endif

// Writes one sum per entry, so sums needs room for count values. With the instruction, 10 entries
// go as 0-3 and 4-7 by fours, then 8 and 9 singly.
void EntryChecksums(const unsigned char* entries, size_t count, uint32_t* sums) {
    size_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The four-way routine is compiled for SSE4.2 whatever the build's baseline, so it must not
    // run on a CPU without it.
    if (HasCrcInstruction()) {
        for (; i + 4 <= count; i += 4) FourEntryChecksums(entries + i * kEntrySize, sums + i);
    }
#endif
    for (; i < count; ++i) sums[i] = EntryChecksum(entries + i * kEntrySize);
}

bool VerifyHeaderChecksum(const ByteSource& source, const FileDescription& description,
                          Defect* defect) {
    if ((description.flags & kFlagChecksums) == 0) {
        return VerifyFieldsClear(source, description, defect);
    }
    return VerifyHeader(source, description, defect);
}

bool VerifyDataChecksums(const ByteSource& source, const FileDescription& description,
                         Defect* defect) {
    // True here means only that there was nothing to compare; a flag cleared by damage is for
    // VerifyHeaderChecksum to find.
    if ((description.flags & kFlagChecksums) == 0) return true;
    for (size_t i = 0; i < description.channels.size(); ++i) {
        if (!VerifyData(source, description.channels[i], static_cast<int>(i), defect)) {
            return false;
        }
    }
    return true;
}

}  // namespace kq3
