// The conversion kernels of kq3_convert.h. Built once per instruction set by Highway's
// foreach_target (its headers only) and chosen at run time for the CPU, so the shipped
// generic build still uses the widest vectors the CPU has. The file must be compiled with
// -ffp-contract=off: a fused multiply-add would round once where the formula rounds twice.
#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kq3/kq3_convert.h"
#include "little_endian.h"
#include "platform/cpu_cache.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#ifndef KQ3_HAVE_HIGHWAY
#define KQ3_HAVE_HIGHWAY 0
#endif

#if KQ3_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert_samples.cpp"
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

#ifndef KQ3_CONVERT_ONCE
#define KQ3_CONVERT_ONCE
namespace kq3 {
namespace {

// The scalar forms, for hosts without Highway, for other byte orders and for the ends of
// a block that do not fill a vector.
template <typename Stored>
double ScalarValue(const unsigned char* raw, double scale, double offset) {
    const Stored value = LoadLittle<Stored>(raw);
    if constexpr (std::is_same_v<Stored, float>) {
        return static_cast<double>(value);
    } else {
        return ScaledValue(value, scale, offset);
    }
}

template <typename Stored>
void ScalarConvert(const unsigned char* raw, size_t count, double scale, double offset,
                   double* dest) {
    for (size_t i = 0; i < count; ++i) {
        dest[i] = ScalarValue<Stored>(raw + i * sizeof(Stored), scale, offset);
    }
}

}  // namespace
}  // namespace kq3
#endif  // KQ3_CONVERT_ONCE

#if KQ3_HAVE_HIGHWAY
HWY_BEFORE_NAMESPACE();
namespace kq3 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DoubleTag = hn::ScalableTag<double>;

template <typename Stored>
HWY_INLINE hn::Vec<DoubleTag> LoadValues(DoubleTag d, const unsigned char* raw) {
    if constexpr (std::is_same_v<Stored, int16_t>) {
        const hn::Rebind<int16_t, DoubleTag> d16;
        const hn::Rebind<int32_t, DoubleTag> d32;
        return hn::PromoteTo(
            d, hn::PromoteTo(d32, hn::LoadU(d16, reinterpret_cast<const int16_t*>(raw))));
    } else if constexpr (std::is_same_v<Stored, int32_t>) {
        const hn::Rebind<int32_t, DoubleTag> d32;
        return hn::PromoteTo(d, hn::LoadU(d32, reinterpret_cast<const int32_t*>(raw)));
    } else {
        const hn::Rebind<float, DoubleTag> d32;
        return hn::PromoteTo(d, hn::LoadU(d32, reinterpret_cast<const float*>(raw)));
    }
}

template <typename Stored, bool kScaled>
HWY_INLINE hn::Vec<DoubleTag> Value(DoubleTag d, const unsigned char* raw, hn::Vec<DoubleTag> scale,
                                    hn::Vec<DoubleTag> offset) {
    const auto v = LoadValues<Stored>(d, raw);
    if constexpr (kScaled) {
        return hn::Add(hn::Mul(v, scale), offset);
    } else {
        (void)scale;
        (void)offset;
        return v;
    }
}

template <typename Stored, bool kScaled>
void Convert(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
             bool streaming) {
    const DoubleTag d;
    const size_t lanes = hn::Lanes(d);
    const auto vscale = hn::Set(d, scale);
    const auto voffset = hn::Set(d, offset);
    size_t i = 0;
    // Streaming stores need whole vectors at vector-aligned addresses: values up to the first
    // such address go the scalar way. A destination not even aligned for doubles never is.
    const auto address = reinterpret_cast<uintptr_t>(dest);
    streaming = streaming && address % sizeof(double) == 0;
    if (streaming) {
        const size_t vector_bytes = lanes * sizeof(double);
        const size_t misaligned = address % vector_bytes;
        size_t head = misaligned == 0 ? 0 : (vector_bytes - misaligned) / sizeof(double);
        if (head > count) head = count;
        ScalarConvert<Stored>(raw, head, scale, offset, dest);
        i = head;
    }
    // Four vectors a round keep the loads and conversions of one ahead of the stores of another.
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        const unsigned char* in = raw + i * sizeof(Stored);
        const size_t step = lanes * sizeof(Stored);
        const auto v0 = Value<Stored, kScaled>(d, in, vscale, voffset);
        const auto v1 = Value<Stored, kScaled>(d, in + step, vscale, voffset);
        const auto v2 = Value<Stored, kScaled>(d, in + 2 * step, vscale, voffset);
        const auto v3 = Value<Stored, kScaled>(d, in + 3 * step, vscale, voffset);
        if (streaming) {
            hn::Stream(v0, d, dest + i);
            hn::Stream(v1, d, dest + i + lanes);
            hn::Stream(v2, d, dest + i + 2 * lanes);
            hn::Stream(v3, d, dest + i + 3 * lanes);
        } else {
            hn::StoreU(v0, d, dest + i);
            hn::StoreU(v1, d, dest + i + lanes);
            hn::StoreU(v2, d, dest + i + 2 * lanes);
            hn::StoreU(v3, d, dest + i + 3 * lanes);
        }
    }
    for (; i + lanes <= count; i += lanes) {
        const auto v = Value<Stored, kScaled>(d, raw + i * sizeof(Stored), vscale, voffset);
        if (streaming) {
            hn::Stream(v, d, dest + i);
        } else {
            hn::StoreU(v, d, dest + i);
        }
    }
    ScalarConvert<Stored>(raw + i * sizeof(Stored), count - i, scale, offset, dest + i);
}

void ConvertInt16Here(const unsigned char* raw, size_t count, double scale, double offset,
                      double* dest, bool streaming) {
    Convert<int16_t, true>(raw, count, scale, offset, dest, streaming);
}

void ConvertInt32Here(const unsigned char* raw, size_t count, double scale, double offset,
                      double* dest, bool streaming) {
    Convert<int32_t, true>(raw, count, scale, offset, dest, streaming);
}

void ConvertFloat32Here(const unsigned char* raw, size_t count, double scale, double offset,
                        double* dest, bool streaming) {
    Convert<float, false>(raw, count, scale, offset, dest, streaming);
}

}  // namespace HWY_NAMESPACE
}  // namespace kq3
HWY_AFTER_NAMESPACE();
#endif  // KQ3_HAVE_HIGHWAY

#if !KQ3_HAVE_HIGHWAY || HWY_ONCE
namespace kq3 {

namespace {

using ConvertFunction = void (*)(const unsigned char*, size_t, double, double, double*, bool);

// One instruction set's kernels.
struct Kernels {
    const char* name;
    ConvertFunction int16;
    ConvertFunction int32;
    ConvertFunction float32;
};

// The instruction sets compiled in that this CPU (and its operating system) can run, best
// first, ending with the baseline. Chosen here with the compiler's CPU checks rather than
// through Highway's run-time library, whose loading alone costs milliseconds per process.
#if KQ3_HAVE_HIGHWAY && HWY_ARCH_X86
// F16C straight from CPUID: clang takes no "f16c" in __builtin_cpu_supports.
bool HasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
#endif

std::vector<Kernels> UsableKernels() {
    std::vector<Kernels> usable;
#if KQ3_HAVE_HIGHWAY
    // Highway's loads take the host's byte order; the file's is little-endian.
    if constexpr (std::endian::native != std::endian::little) return usable;
    namespace base = kq3::HWY_NAMESPACE;
#if HWY_ARCH_X86
    __builtin_cpu_init();
    const bool sse4 = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && HasF16c();
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
#if (HWY_TARGETS & HWY_AVX3) && HWY_STATIC_TARGET != HWY_AVX3
    if (avx3) {
        usable.push_back({"AVX3", &N_AVX3::ConvertInt16Here, &N_AVX3::ConvertInt32Here,
                          &N_AVX3::ConvertFloat32Here});
    }
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_STATIC_TARGET != HWY_AVX2
    if (avx2) {
        usable.push_back({"AVX2", &N_AVX2::ConvertInt16Here, &N_AVX2::ConvertInt32Here,
                          &N_AVX2::ConvertFloat32Here});
    }
#endif
#if (HWY_TARGETS & HWY_SSE4) && HWY_STATIC_TARGET != HWY_SSE4
    if (sse4) {
        usable.push_back({"SSE4", &N_SSE4::ConvertInt16Here, &N_SSE4::ConvertInt32Here,
                          &N_SSE4::ConvertFloat32Here});
    }
#endif
#if (HWY_TARGETS & HWY_SSSE3) && HWY_STATIC_TARGET != HWY_SSSE3
    if (__builtin_cpu_supports("ssse3")) {
        usable.push_back({"SSSE3", &N_SSSE3::ConvertInt16Here, &N_SSSE3::ConvertInt32Here,
                          &N_SSSE3::ConvertFloat32Here});
    }
#endif
    (void)avx3;
#endif  // HWY_ARCH_X86
    usable.push_back({hwy::TargetName(HWY_STATIC_TARGET), &base::ConvertInt16Here,
                      &base::ConvertInt32Here, &base::ConvertFloat32Here});
#endif
    return usable;
}

const std::vector<Kernels>& KernelList() {
    static const std::vector<Kernels> list = UsableKernels();
    return list;
}

// The kernels in use: the best ones, unless a test chose others. Null without vector kernels.
std::atomic<const Kernels*> chosen{nullptr};

const Kernels* Current() {
    const Kernels* kernels = chosen.load(std::memory_order_acquire);
    if (kernels == nullptr && !KernelList().empty()) {
        kernels = &KernelList().front();
        chosen.store(kernels, std::memory_order_release);
    }
    return kernels;
}

}  // namespace

void ConvertInt16(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
                  bool streaming) {
    if (const Kernels* kernels = Current()) {
        return kernels->int16(raw, count, scale, offset, dest, streaming);
    }
    ScalarConvert<int16_t>(raw, count, scale, offset, dest);
}

void ConvertInt32(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
                  bool streaming) {
    if (const Kernels* kernels = Current()) {
        return kernels->int32(raw, count, scale, offset, dest, streaming);
    }
    ScalarConvert<int32_t>(raw, count, scale, offset, dest);
}

void ConvertFloat32(const unsigned char* raw, size_t count, double* dest, bool streaming) {
    if (const Kernels* kernels = Current()) {
        return kernels->float32(raw, count, 1.0, 0.0, dest, streaming);
    }
    ScalarConvert<float>(raw, count, 1.0, 0.0, dest);
}

void FinishStreaming() {
#if KQ3_HAVE_HIGHWAY
    hwy::FlushStream();
#endif
}

size_t StreamingThreshold() {
    // A quarter of the last-level cache that one core shares, as the C library reports it
    // (at most 32 MiB of it: some systems report the sum of all the caches of a socket or a
    // machine). Values beyond that do not stay cached beside what the other cores and the
    // caller keep there, and writing around the cache measured faster: eight int16 channels
    // of 256 Ki samples (16 MiB of values) loaded in 1.3-1.4 ms against 2.1-2.3 ms with the
    // whole cache as the threshold, while four MiB of values stayed as fast.
    static const size_t threshold = [] {
        constexpr size_t kLargest = 32u << 20;
        constexpr size_t kUnknown = 32u << 20;
        size_t bytes = platform::LastLevelCacheBytes();
        if (bytes == 0) bytes = kUnknown;
        return (bytes < kLargest ? bytes : kLargest) / 4;
    }();
    return threshold;
}

const char* ConversionTarget() {
    const Kernels* kernels = Current();
    return kernels != nullptr ? kernels->name : "scalar";
}

int ConversionTargetCount() {
    return KernelList().empty() ? 1 : static_cast<int>(KernelList().size());
}

void UseConversionTarget(int index) {
    const std::vector<Kernels>& list = KernelList();
    if (list.empty()) return;
    const size_t at =
        index >= 0 && static_cast<size_t>(index) < list.size() ? static_cast<size_t>(index) : 0;
    chosen.store(&list[at], std::memory_order_release);
}

}  // namespace kq3
#endif  // !KQ3_HAVE_HIGHWAY || HWY_ONCE
