#include <cstdint>
#include <type_traits>

#include "chunk_buffer.h"
#include "kq3/crc32c.h"
#include "kq3/kq3_convert.h"
#include "kq3/kq3_samples.h"
#include "little_endian.h"

namespace kq3 {

namespace {

// Reads count samples stored as Stored, from sample first on, chunk by chunk into the calling
// thread's chunk buffer and converts each chunk into dest. Outputs that take the call's output
// past the last-level cache are written with streaming stores, so that they do not evict the
// chunk being converted. With crc, the CRC-32C continues over each chunk while it is in the
// cache.
template <typename Stored>
bool DecodeSamples(const ByteSource& source, const EntryValues& channel, uint64_t first,
                   size_t count, double* dest, uint32_t* crc, uint64_t output_before) {
    static_assert(ChunkBuffer::kSize % sizeof(Stored) == 0);
    if (count == 0) return true;
    unsigned char* chunk = ChunkBuffer::ForThisThread();
    constexpr size_t kPerChunk = ChunkBuffer::kSize / sizeof(Stored);
    const bool streaming =
        output_before + uint64_t{count} * sizeof(double) >= uint64_t{StreamingThreshold()};
    const uint64_t start = channel.data_offset + first * sizeof(Stored);
    bool read = true;
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        if (!source.read_at(start + done * sizeof(Stored), n * sizeof(Stored), chunk)) {
            read = false;
            break;
        }
        if (crc != nullptr) *crc = Crc32c(*crc, chunk, n * sizeof(Stored));
        if constexpr (std::is_same_v<Stored, int16_t>) {
            ConvertInt16(chunk, n, channel.scale, channel.offset, dest + done, streaming);
        } else if constexpr (std::is_same_v<Stored, int32_t>) {
            ConvertInt32(chunk, n, channel.scale, channel.offset, dest + done, streaming);
        } else {
            ConvertFloat32(chunk, n, dest + done, streaming);
        }
        done += n;
    }
    if (streaming) FinishStreaming();
    return read;
}

// Float64 samples with their CRC-32C: read straight into dest a chunk's size at a time, each
// piece summed while it is still in the cache, then put into the host's byte order.
bool ReadFloat64Summed(const ByteSource& source, uint64_t data_offset, size_t count, double* dest,
                       uint32_t* crc) {
    constexpr size_t kPerChunk = ChunkBuffer::kSize / sizeof(double);
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        if (!source.read_at(data_offset + done * sizeof(double), n * sizeof(double), dest + done)) {
            return false;
        }
        *crc = Crc32c(*crc, dest + done, n * sizeof(double));
        done += n;
    }
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = reinterpret_cast<unsigned char*>(dest);
        for (size_t i = 0; i < count; ++i) dest[i] = LoadLittle<double>(bytes + i * sizeof(double));
    }
    return true;
}

}  // namespace

bool ReadChannelSamples(const ByteSource& source, const ChannelInfo& channel, double* dest) {
    return ReadEntrySamples(source, ValuesOf(channel), dest);
}

bool ReadEntrySamples(const ByteSource& source, const EntryValues& channel, double* dest,
                      uint64_t output_before) {
    if (!CheckEntryValues(channel, -1, nullptr)) return false;
    if (!CheckEntrySpan(channel, -1, source.size(), nullptr)) return false;
    const auto count = static_cast<size_t>(channel.points);
    if (count > 0 && dest == nullptr) return false;
    return ReadEntryRange(source, channel, 0, count, dest, nullptr, output_before);
}

bool ReadEntryRange(const ByteSource& source, const EntryValues& channel, uint64_t first,
                    size_t count, double* dest, uint32_t* crc, uint64_t output_before) {
    switch (channel.type) {
        case StoredType::float64:
            if (crc != nullptr) {
                return ReadFloat64Summed(source, channel.data_offset + first * sizeof(double),
                                         count, dest, crc);
            }
            return ReadFloat64Samples(source, channel.data_offset + first * sizeof(double), count,
                                      dest);
        case StoredType::float32:
            return DecodeSamples<float>(source, channel, first, count, dest, crc, output_before);
        case StoredType::int32:
            return DecodeSamples<int32_t>(source, channel, first, count, dest, crc, output_before);
        case StoredType::int16:
            return DecodeSamples<int16_t>(source, channel, first, count, dest, crc, output_before);
    }
    return false;
}

}  // namespace kq3
