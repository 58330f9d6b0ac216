/*
 * Picks one of two vector paths at run time and hands it the whole run of samples. The AVX2 path
 * converts single values until dest reaches a 32-byte boundary, then eight at a time, then the
 * rest singly; the SSE2 path goes in pairs and converts an odd last value singly. Both use the
 * same scalar conversion outside their vector loops and leave float32 unscaled. Neither orders its
 * streaming stores, so a caller that asks for them calls Fence after its last Convert.
 */
#include "conversion_kernels.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace bench {

namespace {

template <typename T>
double Scalar(const unsigned char* raw, double scale, double offset, bool scaled) {
    T value;
    // Copied rather than read through a cast pointer, because raw may have no alignment for T.
    std::memcpy(&value, raw, sizeof value);
    return scaled ? static_cast<double>(value) * scale + offset : static_cast<double>(value);
}

template <typename T>
void ScalarRun(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
               bool scaled) {
    for (size_t i = 0; i < count; ++i)
        dest[i] = Scalar<T>(raw + i * sizeof(T), scale, offset, scaled);
}

// Values up to the first 32-byte boundary of dest, so that the vector stores are aligned.
size_t HeadToAlignment(const double* dest, size_t count) {
    const auto address = reinterpret_cast<uintptr_t>(dest);
    // Steps of 8 bytes can never reach a 32-byte boundary from such an address, so the whole run
    // goes to the scalar code.
    if (address % 8 != 0) return count;
    // An address 8 past a boundary gives (32 - 8) % 32 / 8 = 3 values; the outer % 32 turns the 32
    // of an aligned address into 0.
    const size_t head = (32 - address % 32) % 32 / 8;
    return head < count ? head : count;
}

// The target attribute permits AVX2 instructions in this function alone, so it may be called only
// after the CPU check in Convert.
__attribute__((target("avx2"))) void ConvertAvx2(Stored type, const unsigned char* raw,
                                                 size_t count, double scale, double offset,
                                                 double* dest, bool streaming) {
    const size_t size = StoredSize(type);
    const bool scaled = type != Stored::float32;
    size_t i = HeadToAlignment(dest, count);
    switch (type) {
        case Stored::int16:
            ScalarRun<int16_t>(raw, i, scale, offset, dest, true);
            break;
        case Stored::int32:
            ScalarRun<int32_t>(raw, i, scale, offset, dest, true);
            break;
        case Stored::float32:
            ScalarRun<float>(raw, i, scale, offset, dest, false);
            break;
    }
    const __m256d vscale = _mm256_set1_pd(scale);
    const __m256d voffset = _mm256_set1_pd(offset);
    // With count 20 and a head of 3, the rounds start at 3 and 11, and one value is left for the
    // tail.
    for (; i + 8 <= count; i += 8) {
        const unsigned char* in = raw + i * size;
        __m256d a, b;
        if (type == Stored::int16) {
            // Sixteen bytes hold all eight int16 values; the 4-byte types below need a second load
            // at in + 16.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m256i wide = _mm256_cvtepi16_epi32(v);
            a = _mm256_cvtepi32_pd(_mm256_castsi256_si128(wide));
            b = _mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1));
        } else if (type == Stored::int32) {
            a = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
            b = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)));
        } else {
            a = _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(in)));
            b = _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(in + 16)));
        }
        if (scaled) {
            a = _mm256_add_pd(_mm256_mul_pd(a, vscale), voffset);
            b = _mm256_add_pd(_mm256_mul_pd(b, vscale), voffset);
        }
        if (streaming) {
            // This store faults unless its address is a multiple of 32, which the head has
            // arranged.
            _mm256_stream_pd(dest + i, a);
            _mm256_stream_pd(dest + i + 4, b);
        } else {
            _mm256_storeu_pd(dest + i, a);
            _mm256_storeu_pd(dest + i + 4, b);
        }
    }
    switch (type) {
        case Stored::int16:
            ScalarRun<int16_t>(raw + i * size, count - i, scale, offset, dest + i, true);
            break;
        case Stored::int32:
            ScalarRun<int32_t>(raw + i * size, count - i, scale, offset, dest + i, true);
            break;
        case Stored::float32:
            ScalarRun<float>(raw + i * size, count - i, scale, offset, dest + i, false);
            break;
    }
}

void ConvertSse2(Stored type, const unsigned char* raw, size_t count, double scale, double offset,
                 double* dest, bool streaming) {
    const size_t size = StoredSize(type);
    size_t i = 0;
    const __m128d vscale = _mm_set1_pd(scale);
    const __m128d voffset = _mm_set1_pd(offset);
    // There is no scalar head here: each round moves dest by 16 bytes, so its alignment never
    // changes, and an unaligned dest gets ordinary stores even when streaming is asked for.
    const bool aligned = reinterpret_cast<uintptr_t>(dest) % 16 == 0;
    for (; i + 2 <= count; i += 2) {
        __m128d v;
        const unsigned char* in = raw + i * size;
        if (type == Stored::int16) {
            int16_t pair[2];
            std::memcpy(pair, in, sizeof pair);
            // The set intrinsics take the highest lane first, so pair[0] lands in the low lane and
            // is stored first.
            v = _mm_set_pd(pair[1], pair[0]);
        } else if (type == Stored::int32) {
            int32_t pair[2];
            std::memcpy(pair, in, sizeof pair);
            // Only the two low lanes are converted; the zeros just fill the register.
            v = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, pair[1], pair[0]));
        } else {
            float pair[2];
            std::memcpy(pair, in, sizeof pair);
            v = _mm_cvtps_pd(_mm_set_ps(0, 0, pair[1], pair[0]));
        }
        if (type != Stored::float32) v = _mm_add_pd(_mm_mul_pd(v, vscale), voffset);
        if (streaming && aligned) {
            _mm_stream_pd(dest + i, v);
        } else {
            _mm_storeu_pd(dest + i, v);
        }
    }
    for (; i < count; ++i) {
        const unsigned char* in = raw + i * size;
        switch (type) {
            case Stored::int16:
                dest[i] = Scalar<int16_t>(in, scale, offset, true);
                break;
            case Stored::int32:
                dest[i] = Scalar<int32_t>(in, scale, offset, true);
                break;
            case Stored::float32:
                dest[i] = Scalar<float>(in, scale, offset, false);
                break;
        }
    }
}

}  // namespace

size_t StoredSize(Stored type) {
    return type == Stored::int16 ? 2 : 4;
}

void Convert(Stored type, const unsigned char* raw, size_t count, double scale, double offset,
             double* dest, bool streaming) {
    // The CPU is asked once, on the first call, and the answer kept.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        ConvertAvx2(type, raw, count, scale, offset, dest, streaming);
    } else {
        ConvertSse2(type, raw, count, scale, offset, dest, streaming);
    }
}

void Fence() {
    _mm_sfence();
}

}  // namespace bench
