#include "gaussian_kernels.h"

#include <cmath>

namespace loadkq {
namespace {

constexpr double Offset(int j) {
    return static_cast<double>(j - kKernelHalfTaps);
}

}  // namespace

GaussianKernels::GaussianKernels() {
    KernelTaps g{};
    double sum = 0.0, moment2 = 0.0, moment4 = 0.0;
    for (int j = 0; j < kKernelTaps; ++j) {
        const double k = Offset(j);
        g[j] = std::exp(-k * k / (2.0 * kKernelWidth * kKernelWidth));
        sum += g[j];
        moment2 += k * k * g[j];
        moment4 += k * k * k * k * g[j];
    }
    // The sampled, cut-off derivatives of the Gaussian, rescaled to the exact answers on
    // ramps and parabolas: the first is -k g(k) / sum k^2 g(k). The second is
    // (k^2 - m) g(k) with m = sum k^2 g / sum g, so that its taps sum to exactly 0 (the
    // continuous k^2 - sigma^2 does not, once sampled and cut off), scaled so that
    // sum k^2 taps = 2, the second difference of n^2.
    const double mean_square = moment2 / sum;
    const double second_scale = 2.0 / (moment4 - mean_square * moment2);
    for (int j = 0; j < kKernelTaps; ++j) {
        const double k = Offset(j);
        smooth[j] = g[j] / sum;
        first_derivative[j] = -k * g[j] / moment2;
        second_derivative[j] = second_scale * (k * k - mean_square) * g[j];
    }
    // Rounding leaves the sum a few units off 0; the centre tap takes it up, so that a
    // constant gives 0 as nearly as the pairwise sum of ApplyKernel allows.
    double outer = 0.0;
    for (int k = 1; k <= kKernelHalfTaps; ++k) {
        outer += second_derivative[kKernelHalfTaps - k] + second_derivative[kKernelHalfTaps + k];
    }
    second_derivative[kKernelHalfTaps] = -outer;
}

const GaussianKernels theKernels;

void ApplyKernel(const KernelTaps& taps, const double* in, double* out, size_t count,
                 double scale) {
    if (count == 0) return;
    const size_t last = count - 1;
    auto sample = [&](std::ptrdiff_t i) {
        if (i < 0) return in[0];
        return in[static_cast<size_t>(i) > last ? last : static_cast<size_t>(i)];
    };
    // window[i] holds x[n - 6 + i], read before out[n] overwrites in[n] when out is in.
    double window[kKernelTaps];
    for (int i = 0; i < kKernelTaps; ++i) window[i] = sample(i - kKernelHalfTaps);
    for (size_t n = 0; n < count; ++n) {
        // Taps in pairs around the centre, so that an odd kernel gives exactly 0 on a
        // constant. Offset k of the taps meets x[n - k], that is window[6 - k].
        double y = taps[kKernelHalfTaps] * window[kKernelHalfTaps];
        for (int k = 1; k <= kKernelHalfTaps; ++k) {
            y += taps[kKernelHalfTaps - k] * window[kKernelHalfTaps + k] +
                 taps[kKernelHalfTaps + k] * window[kKernelHalfTaps - k];
        }
        const double next = sample(static_cast<std::ptrdiff_t>(n) + kKernelHalfTaps + 1);
        out[n] = scale * y;
        for (int i = 0; i + 1 < kKernelTaps; ++i) window[i] = window[i + 1];
        window[kKernelTaps - 1] = next;
    }
}

}  // namespace loadkq
