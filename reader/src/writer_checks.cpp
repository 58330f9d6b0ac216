/*
 * Tests header fields, channel definitions and samples, and words the refusals. Each check stops
 * at the first fault and returns false with a message in *reason; on success *reason is left
 * alone. No state is kept between calls. CheckChannelValues should come before CheckSamplesFit,
 * which divides by the scale: with a zero scale each quotient is infinite or NaN, and a sample
 * would be blamed instead of the scale.
 */
#include "writer_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "kq3/kq3_values.h"

namespace kq3 {

namespace {

// The limit counts bytes, not characters, and a text of exactly that length passes. Callers give
// the field size less one, which leaves room for a closing zero byte.
bool CheckText(const std::string& text, size_t limit, const std::string& what,
               std::string* reason) {
    if (text.size() > limit) {
        *reason = what + " is " + std::to_string(text.size()) + " bytes, at most " +
                  std::to_string(limit) + " allowed";
        return false;
    }
    // A std::string can hold a zero byte in its middle, where a reader of C strings would take the
    // text to end.
    if (text.find('\0') != std::string::npos) {
        *reason = what + " contains a zero byte";
        return false;
    }
    return true;
}

}  // namespace

std::string ChannelLabel(size_t index, const std::string& name) {
    return "channel " + std::to_string(index) + " (\"" + name + "\")";
}

bool CheckHeaderFields(const StreamHeader& header, const WriteOptions& options,
                       std::string* reason) {
    if (!CheckText(header.date_text, kDateTimeSize - 1, "date", reason)) return false;
    if (!CheckText(header.time_text, kDateTimeSize - 1, "time", reason)) return false;
    // Switching check_values off waives only the meaning of the texts; the lengths above are bound
    // to fixed field sizes.
    if (!options.check_values) return true;
    if (!IsRealDate(header.date_text)) {
        *reason = "date \"" + header.date_text + "\" is not a real date written MM-DD-YYYY";
        return false;
    }
    if (!IsRealTime(header.time_text)) {
        *reason = "time \"" + header.time_text + "\" is not a time written HH:MM:SS";
        return false;
    }
    // Every trigger point is a recording's: time zero may lie before the first sample or
    // after the last.
    return true;
}

bool CheckChannelNames(size_t index, const ChannelDefinition& channel, std::string* reason) {
    const std::string label = ChannelLabel(index, channel.name);
    if (!CheckText(channel.name, kNameSize - 1, label + ": name", reason)) return false;
    if (!CheckText(channel.unit, kUnitSize - 1, label + ": unit", reason)) return false;
    // SampleSize gives 0 for a type it does not know, which makes it the test for a cast from an
    // arbitrary number.
    if (SampleSize(static_cast<uint32_t>(channel.type)) == 0) {
        *reason = label + ": stored type " + std::to_string(static_cast<uint32_t>(channel.type)) +
                  " is not a known type";
        return false;
    }
    return true;
}

bool CheckChannelValues(size_t index, const ChannelDefinition& channel, const WriteOptions& options,
                        std::string* reason) {
    const std::string label = ChannelLabel(index, channel.name);
    if (options.check_values && !IsUsableDt(channel.dt)) {
        *reason = label + ": dt " + NumberText(channel.dt) + " is not a finite value above 0";
        return false;
    }
    // Checked even with check_values off. The count is held in 64 bits but may not pass the 32-bit
    // maximum.
    if (channel.expected_points < 0 ||
        channel.expected_points > std::numeric_limits<int32_t>::max()) {
        *reason = label + ": expected points " + std::to_string(channel.expected_points) +
                  (channel.expected_points < 0 ? " is below 0" : ", at most 2147483647 allowed");
        return false;
    }
    // Scale and offset of a floating-point channel are not examined, so any values there pass.
    if (!IsIntegerType(channel.type)) return true;
    // RawValue divides by the scale, so zero cannot work. A negative scale is accepted.
    if (!std::isfinite(channel.scale) || channel.scale == 0.0) {
        *reason = label + ": scale must be finite and not zero for an integer type";
        return false;
    }
    if (!std::isfinite(channel.offset)) {
        *reason = label + ": offset must be finite";
        return false;
    }
    return true;
}

bool CheckUniqueNames(const std::vector<ChannelDefinition>& channels, std::string* reason) {
    std::set<std::string> seen;
    for (size_t i = 0; i < channels.size(); ++i) {
        // insert reports false in second when the name is already there, so the later channel of a
        // pair is named. Names compare byte for byte: "Force" and "force" differ, while two empty
        // names clash.
        if (!seen.insert(channels[i].name).second) {
            *reason = ChannelLabel(i, channels[i].name) + ": name is used by an earlier channel";
            return false;
        }
    }
    return true;
}

bool CheckSamplesFit(size_t index, const ChannelDefinition& channel, const double* values,
                     size_t count, int64_t first_position, std::string* reason) {
    if (!IsIntegerType(channel.type)) return true;
    const RawRange range = RawRangeOf(channel.type);
    // A run of samples at a time without a branch per sample; only a run that holds a sample
    // that does not fit is looked through for the first such.
    constexpr size_t kRun = 1024;
    // count, one past the last index, stands for "none found" and also keeps the outer loop going.
    size_t bad = count;
    for (size_t start = 0; start < count && bad == count; start += kRun) {
        // The last run may be shorter: 2500 samples are taken as 0 to 1023, 1024 to 2047 and 2048
        // to 2499.
        const size_t end = std::min(count, start + kRun);
        const double scale = channel.scale;
        const double offset = channel.offset;
        unsigned misfits = 0;
        for (size_t i = start; i < end; ++i) {
            double raw;
            // Collects misfits with OR and no early exit; it tells that the run holds one, not
            // where.
            misfits |= RawValue(values[i], range, scale, offset, &raw) ? 0u : 1u;
        }
        if (misfits == 0) continue;
        for (size_t i = start; i < end; ++i) {
            double raw;
            // Repeats the same test with the same numbers, so it must find the misfit the first
            // pass saw, and the first in order.
            if (!RawValue(values[i], range, channel.scale, channel.offset, &raw)) {
                bad = i;
                break;
            }
        }
    }
    if (bad == count) return true;
    const double value = values[bad];
    const std::string label = ChannelLabel(index, channel.name);
    // Positions count from the start of the channel, not of this block: with first_position 5000,
    // index 12 is reported as sample 5012.
    const std::string position = std::to_string(first_position + static_cast<int64_t>(bad));
    // NaN and infinities get their own message, as no scale or offset could make them fit.
    if (!std::isfinite(value)) {
        *reason = label + ": sample " + position + " is " + NumberText(value) + "; " +
                  StoredTypeName(channel.type) +
                  " stores only finite values (use float32 or float64 for NaN and "
                  "infinities)";
    } else {
        *reason = label + ": sample " + position + " (" + NumberText(value) + ") does not fit " +
                  StoredTypeName(channel.type) + " with scale " + NumberText(channel.scale) +
                  " and offset " + NumberText(channel.offset);
    }
    return false;
}

}  // namespace kq3
