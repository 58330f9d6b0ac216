// The Gaussian kernel tables: a smoothing kernel and the kernels of its first and second
// derivatives, built once when the library is loaded.
#pragma once

#include <array>
#include <cstddef>

namespace loadkq {

constexpr int kKernelHalfTaps = 6;                    // three widths of 2 samples
constexpr int kKernelTaps = 2 * kKernelHalfTaps + 1;  // 13
constexpr double kKernelWidth = 2.0;                  // sigma, in samples

using KernelTaps = std::array<double, kKernelTaps>;

// Tap j weighs the sample at offset j - 6 as a convolution: y[n] = sum_j taps[j] x[n - (j - 6)].
class GaussianKernels {
  public:
    GaussianKernels();

    // Sums to 1: a constant comes through unchanged, and so does a ramp.
    KernelTaps smooth;
    // A ramp of slope 1 per sample gives 1, a constant 0; a parabola its exact slope.
    KernelTaps first_derivative;
    // A parabola n^2 / 2 gives 1, a constant and a ramp 0.
    KernelTaps second_derivative;
};

extern const GaussianKernels theKernels;

// out[n] = scale * sum_j taps[j] * x[n - (j - 6)] for n in [0, count), where x beyond either
// end of in repeats the end sample (x[-1] = in[0], x[count] = in[count - 1]). out may be in
// itself (the same pointer); other overlaps are not allowed.
void ApplyKernel(const KernelTaps& taps, const double* in, double* out, size_t count, double scale);

}  // namespace loadkq
