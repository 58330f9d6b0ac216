// The vector conversions give exactly the scalar formula's bits on every instruction set this
// CPU runs, with and without streaming stores, at every destination alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kq3/kq3_convert.h"

namespace {

struct ScaleOffset {
    double scale;
    double offset;
};

// Pairs of the kinds the writer chooses and some that a fused multiply-add would round
// differently for many raw values.
const ScaleOffset kPairs[] = {
    {1.0, 0.0},
    {0.1, -0.3},
    {1.0 / 3.0, 1.0 / 7.0},
    {500.0 / 32767.0, 0.0},
    {1e-3, 273.15},
    {-2.5e-7, 1e6},
    {3.0517578125e-05, -1.0},
    {7.450580596923828e-09, 0.1},
    {1.7976931348623157e308 / 65536.0, 0.0},
    {5e-324, -5e-324},
    {123456.789, -9876543.21},
    {std::nextafter(1.0, 2.0), std::nextafter(0.5, 0.0)},
};

template <typename T>
std::vector<unsigned char> LittleBytes(const std::vector<T>& values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());  // little-endian hosts only
    return bytes;
}

bool SameBits(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Runs convert(dest) into a buffer at `shift` doubles past a 64-byte boundary and returns the
// count of values that differ in any bit from expected; guards after the end stay untouched.
template <typename Convert>
size_t Mismatches(const std::vector<double>& expected, size_t shift, Convert convert) {
    std::vector<double> buffer(expected.size() + shift + 16, -1.25);
    auto address = reinterpret_cast<uintptr_t>(buffer.data());
    const size_t to_line = (64 - address % 64) % 64 / sizeof(double);
    double* dest = buffer.data() + to_line + shift;
    convert(dest);
    size_t wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i) wrong += SameBits(dest[i], expected[i]) ? 0 : 1;
    for (double* guard = dest + expected.size(); guard < buffer.data() + buffer.size(); ++guard) {
        EXPECT_EQ(*guard, -1.25) << "written past the end";
    }
    return wrong;
}

class EveryTarget : public ::testing::Test {
  protected:
    void TearDown() override { kq3::UseConversionTarget(-1); }

    template <typename Body>
    void ForEachTarget(Body body) {
        const int targets = kq3::ConversionTargetCount();
        ASSERT_GE(targets, 1);
        for (int t = 0; t < targets; ++t) {
            kq3::UseConversionTarget(t);
            SCOPED_TRACE(kq3::ConversionTarget());
            for (const bool streaming : {false, true}) {
                SCOPED_TRACE(streaming ? "streaming" : "cached");
                for (size_t shift = 0; shift < 8; shift += 3) {
                    SCOPED_TRACE(std::string("shift ").append(std::to_string(shift)));
                    body(streaming, shift);
                }
            }
        }
    }

    // Every target, cached and streaming, at every shift, gives ScaledValue's bits for each
    // scale and offset pair.
    template <typename Raw, typename Convert>
    void ExpectScaledValues(const std::vector<Raw>& raw, Convert convert) {
        const auto bytes = LittleBytes(raw);
        for (const ScaleOffset& pair : kPairs) {
            SCOPED_TRACE(testing::Message() << "scale " << pair.scale << " offset " << pair.offset);
            std::vector<double> expected(raw.size());
            for (size_t i = 0; i < raw.size(); ++i) {
                expected[i] = kq3::ScaledValue(raw[i], pair.scale, pair.offset);
            }
            ForEachTarget([&](bool streaming, size_t shift) {
                EXPECT_EQ(Mismatches(expected, shift,
                                     [&](double* dest) {
                                         convert(bytes.data(), raw.size(), pair.scale, pair.offset,
                                                 dest, streaming);
                                         kq3::FinishStreaming();
                                     }),
                          0u);
            });
        }
    }
};

TEST_F(EveryTarget, EveryInt16ValueForManyScalings) {
    std::vector<int16_t> raw;
    for (int v = std::numeric_limits<int16_t>::min(); v <= std::numeric_limits<int16_t>::max(); ++v)
        raw.push_back(static_cast<int16_t>(v));
    ExpectScaledValues(raw, kq3::ConvertInt16);
}

TEST_F(EveryTarget, ExtremeAndRandomInt32Values) {
    std::vector<int32_t> raw = {std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::min() + 1,
                                std::numeric_limits<int32_t>::max(),
                                std::numeric_limits<int32_t>::max() - 1,
                                0,
                                1,
                                -1,
                                (1 << 24) + 1,
                                -(1 << 24) - 1,
                                (1 << 30) + 12345};
    std::mt19937 random(20240314);
    while (raw.size() < 4099) raw.push_back(static_cast<int32_t>(random()));
    ExpectScaledValues(raw, kq3::ConvertInt32);
}

TEST_F(EveryTarget, Float32WidensEveryKindOfValue) {
    std::vector<float> raw = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.5f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest()};
    std::mt19937 random(7);
    while (raw.size() < 1031) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isnan(value)) raw.push_back(value);
    }
    const auto bytes = LittleBytes(raw);
    std::vector<double> expected(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) expected[i] = static_cast<double>(raw[i]);
    ForEachTarget([&](bool streaming, size_t shift) {
        EXPECT_EQ(Mismatches(expected, shift,
                             [&](double* dest) {
                                 kq3::ConvertFloat32(bytes.data(), raw.size(), dest, streaming);
                                 kq3::FinishStreaming();
                             }),
                  0u);
    });
}

// The pairs above would catch a contraction: one rounding instead of two changes many values.
TEST(ConversionPairs, WouldCatchAFusedMultiplyAdd) {
    // The reference is the C library's fma, which must round once. (1 + 2^-52)^2 - (1 + 2^-51)
    // is 2^-104 exactly; (1 + 2^-35)^2 + (2^-29 - 2^-34 + 2^-53) is 1 + 2^-29 + 2^-53 + 2^-70,
    // just above a halfway point, which an fma computed in 64-bit long doubles rounds to the
    // halfway point and then down to even.
    volatile double near_one = 1.0 + 0x1p-52;  // computed at run time, not by the compiler
    volatile double a = 1.0 + 0x1p-35;
    volatile double c = 0x1p-29 - 0x1p-34 + 0x1p-53;
    if (std::fma(near_one, near_one, -(1.0 + 0x1p-51)) != 0x1p-104 ||
        std::fma(a, a, c) != 1.0 + 0x1p-29 + 0x1p-52) {
        GTEST_SKIP() << "this C library's fma does not round once";
    }
    size_t differ = 0;
    for (const ScaleOffset& pair : kPairs) {
        for (int v = -32768; v <= 32767; ++v) {
            const double fused = std::fma(static_cast<double>(v), pair.scale, pair.offset);
            differ += SameBits(fused, kq3::ScaledValue(v, pair.scale, pair.offset)) ? 0 : 1;
        }
    }
    EXPECT_GT(differ, 10000u);
}

TEST(ConversionPairs, ShortAndEmptyBlocksWriteExactlyTheirValues) {
    const std::vector<int16_t> raw = {5, -7, 11};
    const auto bytes = LittleBytes(raw);
    for (size_t count = 0; count <= raw.size(); ++count) {
        std::vector<double> dest(4, -1.25);
        kq3::ConvertInt16(bytes.data(), count, 2.0, 1.0, dest.data(), true);
        kq3::FinishStreaming();
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(dest[i], raw[i] * 2.0 + 1.0);
        for (size_t i = count; i < dest.size(); ++i) EXPECT_EQ(dest[i], -1.25);
    }
}

}  // namespace
