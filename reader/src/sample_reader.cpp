#include <bit>
#include <cstdint>
#include <type_traits>

#include "chunk_buffer.h"
#include "kq3/crc32c.h"
#include "kq3/kq3_convert.h"
#include "kq3/kq3_samples.h"
#include "little_endian.h"

namespace kq3 {

namespace {

// Reads count samples stored as Stored chunk by chunk into the calling thread's chunk buffer
// and converts each chunk into dest. Outputs larger than the last-level cache are written with
// streaming stores, so that they do not evict the chunk being converted. With crc, the
// CRC-32C continues over each chunk while it is in the cache.
template <typename Stored>
bool DecodeSamples(const ByteSource& source, const EntryValues& channel, size_t count, double* dest,
                   uint32_t* crc = nullptr) {
    static_assert(ChunkBuffer::kSize % sizeof(Stored) == 0);
    if (count == 0) return true;
    unsigned char* chunk = ChunkBuffer::ForThisThread();
    constexpr size_t kPerChunk = ChunkBuffer::kSize / sizeof(Stored);
    const bool streaming = count >= StreamingThreshold() / sizeof(double);
    bool read = true;
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        if (!source.read_at(channel.data_offset + done * sizeof(Stored), n * sizeof(Stored),
                            chunk)) {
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

bool ReadEntrySamplesSummed(const ByteSource& source, const EntryValues& channel, double* dest,
                            uint32_t* crc) {
    if (!CheckEntryValues(channel, -1, nullptr)) return false;
    if (!CheckEntrySpan(channel, -1, source.size(), nullptr)) return false;
    const auto count = static_cast<size_t>(channel.points);
    if (count > 0 && dest == nullptr) return false;
    switch (channel.type) {
        case StoredType::float64:
            return ReadFloat64Summed(source, channel.data_offset, count, dest, crc);
        case StoredType::float32:
            return DecodeSamples<float>(source, channel, count, dest, crc);
        case StoredType::int32:
            return DecodeSamples<int32_t>(source, channel, count, dest, crc);
        case StoredType::int16:
            return DecodeSamples<int16_t>(source, channel, count, dest, crc);
    }
    return false;
}

bool ReadChannelSamples(const ByteSource& source, const ChannelInfo& channel, double* dest) {
    return ReadEntrySamples(source, ValuesOf(channel), dest);
}

bool ReadEntrySamples(const ByteSource& source, const EntryValues& channel, double* dest) {
    if (!CheckEntryValues(channel, -1, nullptr)) return false;
    if (!CheckEntrySpan(channel, -1, source.size(), nullptr)) return false;
    const auto count = static_cast<size_t>(channel.points);
    if (count > 0 && dest == nullptr) return false;
    switch (channel.type) {
        case StoredType::float64:
            return ReadFloat64Samples(source, channel.data_offset, count, dest);
        case StoredType::float32:
            return DecodeSamples<float>(source, channel, count, dest);
        case StoredType::int32:
            return DecodeSamples<int32_t>(source, channel, count, dest);
        case StoredType::int16:
            return DecodeSamples<int16_t>(source, channel, count, dest);
    }
    return false;
}

}  // namespace kq3
