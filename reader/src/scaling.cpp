#include <cmath>

#include "kq3/kq3_writer.h"

namespace kq3 {

namespace {

// Largest raw magnitude used: the range is symmetric, so the most negative raw value is left
// unused and the midpoint of the range maps exactly to raw 0.
double RawLimit(StoredType type) {
    return type == StoredType::int16 ? 32767.0 : 2147483647.0;
}

}  // namespace

Scaling ChooseScaling(StoredType type, double min_value, double max_value) {
    if (type != StoredType::int16 && type != StoredType::int32) return {};
    if (!std::isfinite(min_value) || !std::isfinite(max_value)) return {};
    if (min_value > max_value) std::swap(min_value, max_value);
    // Halves first, so that a range spanning most of the double range does not overflow.
    const double half_range = max_value / 2 - min_value / 2;
    const double middle = min_value / 2 + max_value / 2;
    const double scale = half_range / RawLimit(type);
    // A constant column, or one whose spread is too small to express as a scale, is stored
    // as raw 0 around the value.
    if (!(scale > 0) || !std::isnormal(scale))
        return {1.0, min_value == max_value ? min_value : middle};
    return {scale, middle};
}

}  // namespace kq3
