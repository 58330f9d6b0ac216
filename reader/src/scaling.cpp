#include <cmath>
#include <utility>

#include "kq3/kq3_writer.h"
#include "writer_checks.h"

namespace kq3 {

namespace {

// Largest raw magnitude used: the range is symmetric, so the most negative raw value is left
// unused and the midpoint of the range maps exactly to raw 0.
double RawLimit(StoredType type) {
    return FindStoredType(static_cast<uint32_t>(type))->raw_max;
}

// The raw value the writer stores for value, rounded as RawValue rounds it.
double RawOf(double value, double scale, double offset) {
    return RoundToInteger((value - offset) / scale);
}

}  // namespace

Scaling ChooseScaling(StoredType type, double min_value, double max_value) {
    if (!IsIntegerType(type)) return {};
    if (!std::isfinite(min_value) || !std::isfinite(max_value)) return {};
    if (min_value > max_value) std::swap(min_value, max_value);
    // Halves first, so that a range spanning most of the double range does not overflow.
    const double middle = min_value / 2 + max_value / 2;
    const double limit = RawLimit(type);
    // The spread is measured from the rounded middle, not as (max - min) / 2: at a large
    // magnitude the middle is off by up to half a unit in the last place, which a scale
    // finer than that spacing would turn into raws past the limit.
    const double above = max_value - middle;
    const double below = middle - min_value;
    double scale = (above > below ? above : below) / limit;
    // A constant column, or one whose spread is too small to express as a scale, is stored
    // as raw 0 around the value.
    if (!(scale > 0) || !std::isnormal(scale)) {
        return {1.0, min_value == max_value ? min_value : middle};
    }
    // The division may round the ends one raw past the limit; a slightly coarser scale
    // brings them back. Raws are monotonic in the value, so the two ends decide.
    for (int widen = 0; widen < 64; ++widen) {
        if (RawOf(max_value, scale, middle) <= limit && RawOf(min_value, scale, middle) >= -limit) {
            break;
        }
        scale = std::nextafter(scale, HUGE_VAL) * (1 + 0x1p-40);
    }
    return {scale, middle};
}

}  // namespace kq3
