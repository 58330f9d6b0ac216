// Float64 samples are the bulk of most files, so how they travel from the source into the
// caller's values is decided here, in this one function.
//
// KQ3_FLOAT64_DIRECT_READ selects the strategy at compile time:
//   0 (default): read through an aligned 256 KiB chunk buffer, allocated per call, and copy
//                each chunk into dest (decoding byte order on big-endian hosts). Reads are
//                always made into a page-aligned block of a fixed size.
//   1:           read the whole span straight into dest with one read_at and fix the byte
//                order in place on big-endian hosts. Saves the copy, but dest's alignment and
//                size decide the reads the kernel sees.
#include <cstdint>
#include <cstring>

#include "chunk_buffer.h"
#include "kq3/kq3_samples.h"
#include "little_endian.h"

#ifndef KQ3_FLOAT64_DIRECT_READ
#define KQ3_FLOAT64_DIRECT_READ 0
#endif

namespace kq3 {

namespace {

constexpr size_t kSampleSize = sizeof(double);
static_assert(ChunkBuffer::kSize % kSampleSize == 0);

}  // namespace

bool ReadFloat64Samples(const ByteSource& source, uint64_t data_offset, size_t count,
                        double* dest) {
    if (count == 0) return true;
    if (count > SIZE_MAX / kSampleSize) return false;
#if KQ3_FLOAT64_DIRECT_READ
    if (!source.read_at(data_offset, count * kSampleSize, dest)) return false;
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = reinterpret_cast<unsigned char*>(dest);
        for (size_t i = 0; i < count; ++i) dest[i] = LoadLittle<double>(bytes + i * kSampleSize);
    }
    return true;
#else
    ChunkBuffer chunk;
    constexpr size_t kPerChunk = ChunkBuffer::kSize / kSampleSize;
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        if (!source.read_at(data_offset + done * kSampleSize, n * kSampleSize, chunk.data())) {
            return false;
        }
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(dest + done, chunk.data(), n * kSampleSize);
        } else {
            for (size_t i = 0; i < n; ++i) {
                dest[done + i] = LoadLittle<double>(chunk.data() + i * kSampleSize);
            }
        }
        done += n;
    }
    return true;
#endif
}

}  // namespace kq3
