#include <cstdint>
#include <type_traits>

#include "chunk_buffer.h"
#include "kq3/kq3_convert.h"
#include "kq3/kq3_samples.h"

namespace kq3 {

namespace {

// Reads count samples stored as Stored chunk by chunk into the calling thread's chunk buffer
// and converts each chunk into dest. Outputs that take the call's output past the last-level
// cache are written with streaming stores, so that they do not evict the chunk being converted.
template <typename Stored>
bool DecodeSamples(const ByteSource& source, const EntryValues& channel, size_t count, double* dest,
                   uint64_t output_before) {
    static_assert(ChunkBuffer::kSize % sizeof(Stored) == 0);
    if (count == 0) return true;
    unsigned char* chunk = ChunkBuffer::ForThisThread();
    constexpr size_t kPerChunk = ChunkBuffer::kSize / sizeof(Stored);
    const bool streaming =
        output_before + uint64_t{count} * sizeof(double) >= uint64_t{StreamingThreshold()};
    bool read = true;
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        if (!source.read_at(channel.data_offset + done * sizeof(Stored), n * sizeof(Stored),
                            chunk)) {
            read = false;
            break;
        }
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
    switch (channel.type) {
        case StoredType::float64:
            return ReadFloat64Samples(source, channel.data_offset, count, dest);
        case StoredType::float32:
            return DecodeSamples<float>(source, channel, count, dest, output_before);
        case StoredType::int32:
            return DecodeSamples<int32_t>(source, channel, count, dest, output_before);
        case StoredType::int16:
            return DecodeSamples<int16_t>(source, channel, count, dest, output_before);
    }
    return false;
}

}  // namespace kq3
