// Float64 samples are the bulk of most files. They are read straight into the caller's values
// with one read of the whole span: no chunk buffer, no copy, and the kernel's copy out of the
// page cache runs at the same speed at every destination alignment, where a user-space copy
// slows down for destinations 8, 16 or 24 bytes past a cache line.
#include <bit>
#include <cstdint>

#include "kq3/kq3_samples.h"
#include "little_endian.h"

namespace kq3 {

bool ReadFloat64Samples(const ByteSource& source, uint64_t data_offset, size_t count,
                        double* dest) {
    constexpr size_t kSampleSize = sizeof(double);
    if (count == 0) return true;
    if (count > SIZE_MAX / kSampleSize) return false;
    if (!source.read_at(data_offset, count * kSampleSize, dest)) return false;
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = reinterpret_cast<unsigned char*>(dest);
        for (size_t i = 0; i < count; ++i) dest[i] = LoadLittle<double>(bytes + i * kSampleSize);
    }
    return true;
}

}  // namespace kq3
