#include <cstdint>

#include "chunk_buffer.h"
#include "kq3/kq3_samples.h"
#include "little_endian.h"

namespace kq3 {

namespace {

// Decodes count samples stored as Stored, chunk by chunk, into values: convert(raw) each.
template <typename Stored, typename Convert>
bool DecodeSamples(const ByteSource& source, uint64_t data_offset, size_t count, double* dest,
                   Convert convert) {
    static_assert(ChunkBuffer::kSize % sizeof(Stored) == 0);
    if (count == 0) return true;
    ChunkBuffer chunk;
    constexpr size_t kPerChunk = ChunkBuffer::kSize / sizeof(Stored);
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        if (!source.read_at(data_offset + done * sizeof(Stored), n * sizeof(Stored),
                            chunk.data())) {
            return false;
        }
        const unsigned char* bytes = chunk.data();
        for (size_t i = 0; i < n; ++i) {
            dest[done + i] = convert(LoadLittle<Stored>(bytes + i * sizeof(Stored)));
        }
        done += n;
    }
    return true;
}

}  // namespace

bool ReadChannelSamples(const ByteSource& source, const ChannelInfo& channel, double* dest) {
    if (!CheckChannelValues(channel, -1, nullptr)) return false;
    if (!CheckDataSpan(channel, -1, source.size(), nullptr)) return false;
    const auto count = static_cast<size_t>(channel.points);
    if (count > 0 && dest == nullptr) return false;
    const double scale = channel.scale;
    const double offset = channel.offset;
    switch (channel.type) {
        case StoredType::float64:
            return ReadFloat64Samples(source, channel.data_offset, count, dest);
        case StoredType::float32:
            return DecodeSamples<float>(source, channel.data_offset, count, dest,
                                        [](float raw) { return static_cast<double>(raw); });
        case StoredType::int32:
            return DecodeSamples<int32_t>(
                source, channel.data_offset, count, dest,
                [=](int32_t raw) { return static_cast<double>(raw) * scale + offset; });
        case StoredType::int16:
            return DecodeSamples<int16_t>(
                source, channel.data_offset, count, dest,
                [=](int16_t raw) { return static_cast<double>(raw) * scale + offset; });
    }
    return false;
}

}  // namespace kq3
