// Extension entry points over the Gaussian kernel tables.
#include <cmath>
#include <cstring>

#include "gaussian_kernels.h"
#include "loadkq/loadkq_ext.h"

namespace {

// kq_get_kernel copies a whole table, so if the public count fell below the internal one, a buffer
// sized by it would be refused.
static_assert(loadkq::kKernelTaps == KQ_KERNEL_TAPS);
static_assert(loadkq::kKernelWidth == KQ_KERNEL_WIDTH);

// Null marks an unknown kernel number, which both entry points turn into KQ_E_BAD_ARGUMENT.
const loadkq::KernelTaps* KernelOf(int32_t kernel) {
    switch (kernel) {
        case KQ_KERNEL_SMOOTH:
            return &loadkq::theKernels.smooth;
        case KQ_KERNEL_FIRST_DERIVATIVE:
            return &loadkq::theKernels.first_derivative;
        case KQ_KERNEL_SECOND_DERIVATIVE:
            return &loadkq::theKernels.second_derivative;
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_get_kernel(int32_t kernel, double* taps,
                                                        size_t capacity) {
    const loadkq::KernelTaps* table = KernelOf(kernel);
    if (table == nullptr || taps == nullptr) return KQ_E_BAD_ARGUMENT;
    // capacity counts doubles, not bytes; a short buffer gets nothing rather than part of the
    // table.
    if (capacity < table->size()) return KQ_E_TOO_SMALL;
    std::memcpy(taps, table->data(), sizeof *table);
    return KQ_OK;
}

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_apply_kernel(int32_t kernel, const double* in,
                                                          double* out, size_t count, double dt) {
    const loadkq::KernelTaps* table = KernelOf(kernel);
    if (table == nullptr) return KQ_E_BAD_ARGUMENT;
    // Null arrays are accepted when count is 0.
    if (count > 0 && (in == nullptr || out == nullptr)) return KQ_E_BAD_ARGUMENT;
    double scale = 1.0;
    // Smoothing ignores dt, so even a zero or NaN step passes there.
    if (kernel != KQ_KERNEL_SMOOTH) {
        if (!std::isfinite(dt) || dt <= 0.0) return KQ_E_BAD_ARGUMENT;
        // With dt 0.5 the first derivative is scaled by 2 and the second by 4.
        scale = kernel == KQ_KERNEL_FIRST_DERIVATIVE ? 1.0 / dt : 1.0 / (dt * dt);
        // A tiny positive dt can still overflow: 1e-200 squared underflows to 0 and its reciprocal
        // is infinite.
        if (!std::isfinite(scale)) return KQ_E_BAD_ARGUMENT;
    }
    loadkq::ApplyKernel(*table, in, out, count, scale);
    return KQ_OK;
}
