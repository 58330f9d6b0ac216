// What the writer refuses before it writes anything: header fields, channel definitions and
// samples that a reader could not use. Shared by the streaming writer and WriteFileChecked,
// which checks a whole file before it starts one.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kq3/kq3_stream_writer.h"
#include "kq3/kq3_writer.h"

namespace kq3 {

// "channel 3 ("Force")", as every message about a channel starts.
std::string ChannelLabel(size_t index, const std::string& name);

// The date and time texts: their length always, their values with options.check_values.
bool CheckHeaderFields(const StreamHeader& header, const WriteOptions& options,
                       std::string* reason);

// Name, unit and stored type.
bool CheckChannelNames(size_t index, const ChannelDefinition& channel, std::string* reason);

// dt (with options.check_values), and for the integer types the scale and offset.
bool CheckChannelValues(size_t index, const ChannelDefinition& channel, const WriteOptions& options,
                        std::string* reason);

bool CheckUniqueNames(const std::vector<ChannelDefinition>& channels, std::string* reason);

// The raw range of an integer type: every raw value it holds, the stored-type table's
// symmetric range and the one most negative value below it, which a given scale and offset
// may call for.
struct RawRange {
    double min;
    double max;
};
constexpr RawRange RawRangeOf(StoredType type) {
    const double largest = FindStoredType(static_cast<uint32_t>(type))->raw_max;
    return RawRange{-largest - 1, largest};
}

// q rounded to an integer as std::nearbyint rounds it (in the current rounding mode: ties to
// even by default), for |q| below 2^52, where adding and taking away 2^52 leaves exactly the
// integer the addition rounded to. Unlike nearbyint it is a few instructions, not a call.
inline double RoundToInteger(double q) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    const double shift = std::copysign(0x1p52, q);
    return (q + shift) - shift;
#else
    // Sums kept in wider registers (x87) would not round at 2^52.
    return std::nearbyint(q);
#endif
}

// The raw integer the integer type stores for value: round((value - offset) / scale), ties to
// even; false when it does not fit the type's raw range (a NaN or infinity never fits).
inline bool RawValue(double value, RawRange range, double scale, double offset, double* raw) {
    const double q = (value - offset) / scale;
    const double rounded = RoundToInteger(q);
    *raw = rounded;
    return (std::fabs(q) < 0x1p52) & (rounded >= range.min) & (rounded <= range.max);
}

// For an integer channel, that each of count values is finite and fits; false naming the
// first that does not, by its position in the channel (first_position + its index).
bool CheckSamplesFit(size_t index, const ChannelDefinition& channel, const double* values,
                     size_t count, int64_t first_position, std::string* reason);

}  // namespace kq3
