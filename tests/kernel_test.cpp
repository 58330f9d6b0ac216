// The Gaussian kernels through kq_get_kernel and kq_apply_kernel: what each does to known
// signals, in the middle of a channel and at its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "loadkq/loadkq_ext.h"

namespace {

constexpr size_t kLength = 40;
constexpr size_t kHalf = 6;
constexpr double kTolerance = 1e-12;

std::vector<double> Taps(int32_t kernel) {
    std::vector<double> taps(KQ_KERNEL_TAPS);
    EXPECT_EQ(kq_get_kernel(kernel, taps.data(), taps.size()), KQ_OK);
    return taps;
}

std::vector<double> Signal(size_t length, const std::function<double(double)>& f) {
    std::vector<double> x(length);
    for (size_t n = 0; n < length; ++n) x[n] = f(static_cast<double>(n));
    return x;
}

std::vector<double> Apply(int32_t kernel, const std::vector<double>& x, double dt = 1.0) {
    std::vector<double> y(x.size(), std::nan(""));
    EXPECT_EQ(kq_apply_kernel(kernel, x.data(), y.data(), x.size(), dt), KQ_OK);
    return y;
}

// The end rule written out: pad with six copies of each end sample, then convolve.
std::vector<double> PaddedReference(const std::vector<double>& taps, const std::vector<double>& x) {
    std::vector<double> padded(kHalf, x.front());
    padded.insert(padded.end(), x.begin(), x.end());
    padded.insert(padded.end(), kHalf, x.back());
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        for (size_t j = 0; j < taps.size(); ++j) y[n] += taps[j] * padded[n + 2 * kHalf - j];
    }
    return y;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                size_t first, size_t end, double tolerance = kTolerance) {
    for (size_t n = first; n < end; ++n) EXPECT_NEAR(actual[n], expected[n], tolerance) << n;
}

TEST(KernelTest, TablesHaveTheirShapes) {
    const std::vector<double> smooth = Taps(KQ_KERNEL_SMOOTH);
    const std::vector<double> first = Taps(KQ_KERNEL_FIRST_DERIVATIVE);
    const std::vector<double> second = Taps(KQ_KERNEL_SECOND_DERIVATIVE);
    double sums[3] = {}, moments1[3] = {}, moments2[3] = {};
    const std::vector<double>* tables[3] = {&smooth, &first, &second};
    for (int t = 0; t < 3; ++t) {
        for (size_t j = 0; j < KQ_KERNEL_TAPS; ++j) {
            const double k = static_cast<double>(j) - 6.0;
            sums[t] += (*tables[t])[j];
            moments1[t] += k * (*tables[t])[j];
            moments2[t] += k * k * (*tables[t])[j];
        }
    }
    EXPECT_NEAR(sums[0], 1.0, kTolerance);
    EXPECT_NEAR(sums[1], 0.0, kTolerance);
    EXPECT_NEAR(sums[2], 0.0, kTolerance);
    EXPECT_NEAR(moments1[1], -1.0, kTolerance);  // convolution: y = -sum k h[k] for a ramp
    EXPECT_NEAR(moments2[2], 2.0, kTolerance);
    // The smoothing kernel is the Gaussian of width 2: neighbouring taps fall by exp(-k^2/8).
    EXPECT_NEAR(smooth[7] / smooth[6], std::exp(-1.0 / 8.0), kTolerance);
    EXPECT_NEAR(smooth[12] / smooth[6], std::exp(-36.0 / 8.0), kTolerance);
    for (size_t j = 0; j < KQ_KERNEL_TAPS; ++j) {
        EXPECT_GT(smooth[j], 0.0);
        EXPECT_EQ(smooth[j], smooth[12 - j]);
        EXPECT_EQ(first[j], -first[12 - j]);
        EXPECT_EQ(second[j], second[12 - j]);
        if (j < 6) {
            EXPECT_GT(first[j], 0.0) << j;  // positive on the left, as the derivative
        }
    }
    EXPECT_LT(second[6], 0.0);
}

TEST(KernelTest, AnImpulseInTheMiddleGivesTheKernelItself) {
    std::vector<double> x(kLength, 0.0);
    x[20] = 1.0;
    for (const int32_t kernel :
         {KQ_KERNEL_SMOOTH, KQ_KERNEL_FIRST_DERIVATIVE, KQ_KERNEL_SECOND_DERIVATIVE}) {
        SCOPED_TRACE(kernel);
        const std::vector<double> taps = Taps(kernel);
        const std::vector<double> y = Apply(kernel, x);
        for (size_t n = 0; n < kLength; ++n) {
            const bool inside = n >= 20 - kHalf && n <= 20 + kHalf;
            EXPECT_EQ(y[n], inside ? taps[n - (20 - kHalf)] : 0.0) << n;
        }
    }
}

// Away from the ends (six samples in) each kernel gives the exact answer on constants, ramps
// and parabolas.
TEST(KernelTest, ConstantsRampsAndParabolasAwayFromTheEnds) {
    struct Case {
        const char* what;
        std::function<double(double)> signal;
        std::function<double(double)> smooth, first, second;
    };
    const double lift = 1.9756312915377143;  // sum k^2 smooth[k] / 2: the smoothed n^2/2 rises
    const Case cases[] = {
        {"constant 3", [](double) { return 3.0; }, [](double) { return 3.0; },
         [](double) { return 0.0; }, [](double) { return 0.0; }},
        {"ramp n", [](double n) { return n; }, [](double n) { return n; },
         [](double) { return 1.0; }, [](double) { return 0.0; }},
        {"parabola n^2/2", [](double n) { return n * n / 2; },
         [lift](double n) { return n * n / 2 + lift; }, [](double n) { return n; },
         [](double) { return 1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> x = Signal(kLength, c.signal);
        ExpectNear(Apply(KQ_KERNEL_SMOOTH, x), Signal(kLength, c.smooth), kHalf, kLength - kHalf,
                   1e-9);
        ExpectNear(Apply(KQ_KERNEL_FIRST_DERIVATIVE, x), Signal(kLength, c.first), kHalf,
                   kLength - kHalf, 1e-9);
        ExpectNear(Apply(KQ_KERNEL_SECOND_DERIVATIVE, x), Signal(kLength, c.second), kHalf,
                   kLength - kHalf, 1e-9);
    }
}

// At the ends the channel repeats its end sample.
TEST(KernelTest, AtTheEndsTheEndSampleRepeats) {
    const std::vector<double> constant(kLength, 3.0);
    const std::vector<double> ramp = Signal(kLength, [](double n) { return n; });
    const std::vector<double> parabola = Signal(kLength, [](double n) { return n * n / 2; });
    std::vector<double> impulse_data(kLength, 0.0);
    impulse_data[0] = 1.0;
    const std::vector<double>& impulse = impulse_data;
    for (const int32_t kernel :
         {KQ_KERNEL_SMOOTH, KQ_KERNEL_FIRST_DERIVATIVE, KQ_KERNEL_SECOND_DERIVATIVE}) {
        SCOPED_TRACE(kernel);
        for (const std::vector<double>* x : {&constant, &ramp, &parabola, &impulse}) {
            ExpectNear(Apply(kernel, *x), PaddedReference(Taps(kernel), *x), 0, kLength, 1e-9);
        }
        // A constant stays what it is all the way to the ends.
        const std::vector<double> y = Apply(kernel, constant);
        ExpectNear(y, std::vector<double>(kLength, kernel == KQ_KERNEL_SMOOTH ? 3.0 : 0.0), 0,
                   kLength);
    }
    // What that does to a ramp: the slope halves at the end samples, the smoothed ramp bends
    // inwards, and a curvature appears of opposite signs at the two ends.
    const std::vector<double> slope = Apply(KQ_KERNEL_FIRST_DERIVATIVE, ramp);
    EXPECT_NEAR(slope.front(), 0.5, kTolerance);
    EXPECT_NEAR(slope.back(), 0.5, kTolerance);
    EXPECT_LT(slope[3], 1.0);
    const std::vector<double> smoothed = Apply(KQ_KERNEL_SMOOTH, ramp);
    EXPECT_GT(smoothed.front(), 0.0);
    EXPECT_LT(smoothed.back(), kLength - 1.0);
    const std::vector<double> bend = Apply(KQ_KERNEL_SECOND_DERIVATIVE, ramp);
    EXPECT_GT(bend.front(), 0.0);
    EXPECT_LT(bend.back(), 0.0);
    // A parabola's second derivative halves at the end sample.
    EXPECT_NEAR(Apply(KQ_KERNEL_SECOND_DERIVATIVE, parabola).front(), 0.5, kTolerance);
    // An impulse at the first sample stands for the six samples beyond the end as well: the
    // end value gets the centre tap and every tap on one side, and the area grows past 1.
    const std::vector<double> smooth = Taps(KQ_KERNEL_SMOOTH);
    const std::vector<double> spread = Apply(KQ_KERNEL_SMOOTH, impulse);
    double one_side = 0.0, area = 0.0;
    for (size_t j = kHalf; j < KQ_KERNEL_TAPS; ++j) one_side += smooth[j];
    for (const double v : spread) area += v;
    EXPECT_NEAR(spread.front(), one_side, kTolerance);
    EXPECT_NEAR(spread.front(), 0.5998, 1e-4);
    EXPECT_GT(area, 1.3);
}

TEST(KernelTest, DtGivesDerivativesPerUnitOfTime) {
    const double dt = 0.25;
    // x(t) = t^2 / 2 sampled at t = n dt: slope t, curvature 1.
    const std::vector<double> x = Signal(kLength, [dt](double n) { return n * dt * n * dt / 2; });
    ExpectNear(Apply(KQ_KERNEL_FIRST_DERIVATIVE, x, dt),
               Signal(kLength, [dt](double n) { return n * dt; }), kHalf, kLength - kHalf, 1e-9);
    ExpectNear(Apply(KQ_KERNEL_SECOND_DERIVATIVE, x, dt), std::vector<double>(kLength, 1.0), kHalf,
               kLength - kHalf, 1e-9);
    // Smoothing ignores dt, even a meaningless one.
    EXPECT_EQ(Apply(KQ_KERNEL_SMOOTH, x, std::nan("")), Apply(KQ_KERNEL_SMOOTH, x, 1.0));
}

TEST(KernelTest, InPlaceAndShortChannelsGiveWhatASeparateOutputGives) {
    for (const size_t length : {size_t{1}, size_t{2}, size_t{7}, size_t{13}, size_t{14}, kLength}) {
        SCOPED_TRACE(length);
        const std::vector<double> x = Signal(length, [](double n) { return std::sin(n) + n; });
        for (const int32_t kernel :
             {KQ_KERNEL_SMOOTH, KQ_KERNEL_FIRST_DERIVATIVE, KQ_KERNEL_SECOND_DERIVATIVE}) {
            const std::vector<double> apart = Apply(kernel, x);
            std::vector<double> in_place = x;
            ASSERT_EQ(kq_apply_kernel(kernel, in_place.data(), in_place.data(), length, 1.0),
                      KQ_OK);
            EXPECT_EQ(in_place, apart);
            ExpectNear(apart, PaddedReference(Taps(kernel), x), 0, length, 1e-9);
        }
    }
}

TEST(KernelTest, BadArgumentsAreRefused) {
    double taps[KQ_KERNEL_TAPS] = {};
    double one = 1.0;
    EXPECT_EQ(kq_get_kernel(3, taps, KQ_KERNEL_TAPS), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_get_kernel(-1, taps, KQ_KERNEL_TAPS), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_get_kernel(KQ_KERNEL_SMOOTH, nullptr, KQ_KERNEL_TAPS), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_get_kernel(KQ_KERNEL_SMOOTH, taps, KQ_KERNEL_TAPS - 1), KQ_E_TOO_SMALL);
    EXPECT_EQ(taps[0], 0.0);
    EXPECT_EQ(kq_apply_kernel(7, &one, &one, 1, 1.0), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_apply_kernel(KQ_KERNEL_SMOOTH, nullptr, &one, 1, 1.0), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_apply_kernel(KQ_KERNEL_SMOOTH, &one, nullptr, 1, 1.0), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_apply_kernel(KQ_KERNEL_SMOOTH, nullptr, nullptr, 0, 1.0), KQ_OK);
    for (const double dt :
         {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-200}) {
        EXPECT_EQ(kq_apply_kernel(KQ_KERNEL_FIRST_DERIVATIVE, &one, &one, 1, dt),
                  dt == 1e-200 ? KQ_OK : KQ_E_BAD_ARGUMENT)
            << dt;
        EXPECT_EQ(kq_apply_kernel(KQ_KERNEL_SECOND_DERIVATIVE, &one, &one, 1, dt),
                  KQ_E_BAD_ARGUMENT)
            << dt;
    }
    EXPECT_EQ(one, 0.0);  // the one first derivative that ran: of a constant
}

}  // namespace
