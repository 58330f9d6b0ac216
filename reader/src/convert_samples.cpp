// The conversion kernels of kq3_convert.h. Built once per instruction set by Highway's
// foreach_target and dispatched at run time, so the shipped generic build still uses the
// widest vectors the CPU has. The file must be compiled with -ffp-contract=off: a fused
// multiply-add would round once where the formula rounds twice.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kq3/kq3_convert.h"
#include "little_endian.h"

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

const char* TargetHere() {
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace HWY_NAMESPACE
}  // namespace kq3
HWY_AFTER_NAMESPACE();
#endif  // KQ3_HAVE_HIGHWAY

#if !KQ3_HAVE_HIGHWAY || HWY_ONCE
namespace kq3 {

#if KQ3_HAVE_HIGHWAY
HWY_EXPORT(ConvertInt16Here);
HWY_EXPORT(ConvertInt32Here);
HWY_EXPORT(ConvertFloat32Here);
HWY_EXPORT(TargetHere);
#endif

namespace {

constexpr bool kVectorPath = KQ3_HAVE_HIGHWAY && std::endian::native == std::endian::little;

}  // namespace

void ConvertInt16(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
                  bool streaming) {
#if KQ3_HAVE_HIGHWAY
    if constexpr (kVectorPath) {
        return HWY_DYNAMIC_DISPATCH(ConvertInt16Here)(raw, count, scale, offset, dest, streaming);
    }
#endif
    (void)streaming;
    ScalarConvert<int16_t>(raw, count, scale, offset, dest);
}

void ConvertInt32(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
                  bool streaming) {
#if KQ3_HAVE_HIGHWAY
    if constexpr (kVectorPath) {
        return HWY_DYNAMIC_DISPATCH(ConvertInt32Here)(raw, count, scale, offset, dest, streaming);
    }
#endif
    (void)streaming;
    ScalarConvert<int32_t>(raw, count, scale, offset, dest);
}

void ConvertFloat32(const unsigned char* raw, size_t count, double* dest, bool streaming) {
#if KQ3_HAVE_HIGHWAY
    if constexpr (kVectorPath) {
        return HWY_DYNAMIC_DISPATCH(ConvertFloat32Here)(raw, count, 1.0, 0.0, dest, streaming);
    }
#endif
    (void)streaming;
    ScalarConvert<float>(raw, count, 1.0, 0.0, dest);
}

void FinishStreaming() {
#if KQ3_HAVE_HIGHWAY
    hwy::FlushStream();
#endif
}

size_t StreamingThreshold() {
    static const size_t threshold = [] {
        constexpr size_t kUnknown = 32u << 20;
#if defined(_SC_LEVEL3_CACHE_SIZE)
        const long bytes = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (bytes > 0) return static_cast<size_t>(bytes);
#endif
        return kUnknown;
    }();
    return threshold;
}

const char* ConversionTarget() {
#if KQ3_HAVE_HIGHWAY
    if constexpr (kVectorPath) return HWY_DYNAMIC_DISPATCH(TargetHere)();
#endif
    return "scalar";
}

int ConversionTargetCount() {
#if KQ3_HAVE_HIGHWAY
    if constexpr (kVectorPath) return static_cast<int>(hwy::SupportedAndGeneratedTargets().size());
#endif
    return 1;
}

void UseConversionTarget(int index) {
#if KQ3_HAVE_HIGHWAY
    if constexpr (kVectorPath) {
        hwy::SetSupportedTargetsForTest(0);
        const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
        if (index >= 0 && static_cast<size_t>(index) < targets.size()) {
            hwy::SetSupportedTargetsForTest(targets[static_cast<size_t>(index)]);
        }
        // The dispatch tables remember their choice; make them choose again.
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    }
#endif
    (void)index;
}

}  // namespace kq3
#endif  // !KQ3_HAVE_HIGHWAY || HWY_ONCE
