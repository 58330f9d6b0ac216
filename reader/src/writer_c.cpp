// The C writer API: converts the caller's channel descriptions into FileData, chooses the
// integer types' scaling from each channel's range, and hands over to WriteFile.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "kq3/kq3_writer.h"
#include "kq3/kq3_writer_c.h"

namespace kq3 {

namespace {

// The layout a ctypes binding declares: natural alignment, no packing.
static_assert(offsetof(kq3_channel_input, name) == 0);
static_assert(offsetof(kq3_channel_input, unit) == sizeof(void*));
static_assert(offsetof(kq3_channel_input, dt) == 2 * sizeof(void*));
static_assert(offsetof(kq3_channel_input, stored_type) == 2 * sizeof(void*) + 8);
static_assert(offsetof(kq3_channel_input, points) == sizeof(kq3_channel_input) - 8);

bool ToChannelData(const kq3_channel_input& given, int32_t index, ChannelData* channel,
                   std::string* reason) {
    const std::string label = "channel " + std::to_string(index);
    if (given.name == nullptr || given.unit == nullptr) {
        *reason = label + ": name and unit must not be null";
        return false;
    }
    if (given.stored_type < KQ3_STORED_FLOAT64 || given.stored_type > KQ3_STORED_INT16) {
        *reason =
            label + ": stored type " + std::to_string(given.stored_type) + " is not a known type";
        return false;
    }
    if (given.points < 0 || given.points > std::numeric_limits<int32_t>::max()) {
        *reason =
            label + ": point count " + std::to_string(given.points) + " is outside 0..2147483647";
        return false;
    }
    if (given.points > 0 && given.samples == nullptr) {
        *reason = label + ": samples must not be null";
        return false;
    }
    channel->name = given.name;
    channel->unit = given.unit;
    channel->dt = given.dt;
    channel->type = static_cast<StoredType>(given.stored_type);
    channel->samples.assign(given.samples, given.samples + given.points);
    if (channel->type == StoredType::int32 || channel->type == StoredType::int16) {
        // The range of the finite samples: one that is not finite has no place in it, and
        // the writer's own check then names that one.
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const double value : channel->samples) {
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        if (low <= high) {
            const Scaling scaling = ChooseScaling(channel->type, low, high);
            channel->scale = scaling.scale;
            channel->offset = scaling.offset;
        }
    }
    return true;
}

kq3_error WriteFromC(const char* path, const char* date_text, const char* time_text,
                     int32_t trigger_point, const kq3_channel_input* channels,
                     int32_t channel_count, uint32_t flags, std::string* reason) {
    if (path == nullptr || date_text == nullptr || time_text == nullptr) {
        *reason = "path, date and time must not be null";
        return KQ3_ERR_ARGUMENT;
    }
    if ((flags & ~(KQ3_WRITE_UNIQUE_NAMES | KQ3_WRITE_NO_CHECKSUMS)) != 0) {
        *reason = "unknown flags " + std::to_string(flags);
        return KQ3_ERR_ARGUMENT;
    }
    if (channel_count < 0 || (channel_count > 0 && channels == nullptr)) {
        *reason = "channel count " + std::to_string(channel_count) + " with no channels given";
        return KQ3_ERR_ARGUMENT;
    }
    if (channel_count > kMaxChannels) {
        *reason = std::to_string(channel_count) + " channels, at most " +
                  std::to_string(kMaxChannels) + " allowed";
        return KQ3_ERR_ARGUMENT;
    }
    FileData data;
    data.date_text = date_text;
    data.time_text = time_text;
    data.trigger_point = trigger_point;
    data.channels.resize(static_cast<size_t>(channel_count));
    for (int32_t i = 0; i < channel_count; ++i) {
        if (!ToChannelData(channels[i], i, &data.channels[static_cast<size_t>(i)], reason)) {
            return KQ3_ERR_ARGUMENT;
        }
    }
    WriteOptions options;
    options.unique_names = (flags & KQ3_WRITE_UNIQUE_NAMES) != 0;
    options.checksums = (flags & KQ3_WRITE_NO_CHECKSUMS) == 0;
    return WriteFileChecked(path, data, options, reason);
}

void CopyReason(const std::string& reason, char* error, size_t error_size) {
    if (error == nullptr || error_size == 0) return;
    const size_t length = std::min(reason.size(), error_size - 1);
    std::memcpy(error, reason.data(), length);
    error[length] = '\0';
}

}  // namespace

}  // namespace kq3

extern "C" {

KQ3_API kq3_error KQ3_CALL kq3_write_file_ex(const char* path, const char* date_text,
                                             const char* time_text, int32_t trigger_point,
                                             const kq3_channel_input* channels,
                                             int32_t channel_count, uint32_t flags, char* error,
                                             size_t error_size) {
    try {
        std::string reason;
        const kq3_error code = kq3::WriteFromC(path, date_text, time_text, trigger_point, channels,
                                               channel_count, flags, &reason);
        kq3::CopyReason(code == KQ3_OK ? std::string() : reason, error, error_size);
        return code;
    } catch (const std::bad_alloc&) {
        kq3::CopyReason("out of memory", error, error_size);
        return KQ3_ERR_MEMORY;
    } catch (...) {
        kq3::CopyReason("unexpected internal failure", error, error_size);
        return KQ3_ERR_INTERNAL;
    }
}

KQ3_API kq3_error KQ3_CALL kq3_write_file(const char* path, const char* date_text,
                                          const char* time_text, int32_t trigger_point,
                                          const kq3_channel_input* channels, int32_t channel_count,
                                          char* error, size_t error_size) {
    return kq3_write_file_ex(path, date_text, time_text, trigger_point, channels, channel_count, 0,
                             error, error_size);
}

}  // extern "C"
