// The C writer API. The whole-file call chooses the integer types' scaling from each
// channel's range and streams the caller's arrays as they are (no copy); the streaming calls
// wrap StreamWriter. No exception leaves these functions.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "kq3/kq3_stream_writer.h"
#include "kq3/kq3_writer.h"
#include "kq3/kq3_writer_c.h"

namespace kq3 {

namespace {

// The layout a ctypes binding declares: natural alignment, no packing.
static_assert(offsetof(kq3_channel_input, name) == 0);
// Offsets counted in pointer sizes let one set of asserts hold for both widths: with 8-byte
// pointers unit is at 8, dt at 16 and stored_type at 24; with 4-byte pointers they are at 4, 8 and
// 16. Moving a field fails the build instead of making a binding read the wrong bytes.
static_assert(offsetof(kq3_channel_input, unit) == sizeof(void*));
static_assert(offsetof(kq3_channel_input, dt) == 2 * sizeof(void*));
static_assert(offsetof(kq3_channel_input, stored_type) == 2 * sizeof(void*) + 8);
// points fills the last 8 bytes, so the record has no tail padding and the next array element
// starts right after it.
static_assert(offsetof(kq3_channel_input, points) == sizeof(kq3_channel_input) - 8);

// The fields that both channel records carry: a name and a unit given, a known stored type.
template <typename Given>
bool CheckNamesAndType(const Given& given, const std::string& label, std::string* reason) {
    // Must come before the converters assign these to strings, because building a std::string from
    // a null pointer is undefined.
    if (given.name == nullptr || given.unit == nullptr) {
        *reason = label + ": name and unit must not be null";
        return false;
    }
    // Both converters cast stored_type to StoredType right after this check. It relies on the
    // known types lying in one unbroken run from KQ3_STORED_FLOAT64 to KQ3_STORED_INT16, so a type
    // added outside that run needs new bounds here.
    if (given.stored_type < KQ3_STORED_FLOAT64 || given.stored_type > KQ3_STORED_INT16) {
        *reason =
            label + ": stored type " + std::to_string(given.stored_type) + " is not a known type";
        return false;
    }
    return true;
}

// The convert step of the whole-file call. The channel keeps the caller's sample pointer, so the
// array must stay alive and unchanged until WriteFromC returns. For an integer type all samples
// are read here once, before any writing starts.
bool ToChannelSamples(const kq3_channel_input& given, int32_t index, ChannelSamples* channel,
                      std::string* reason) {
    const std::string label = "channel " + std::to_string(index);
    if (!CheckNamesAndType(given, label, reason)) return false;
    // Done before the cast to size_t below, which would turn -1 into a huge count.
    if (given.points < 0 || given.points > std::numeric_limits<int32_t>::max()) {
        *reason =
            label + ": point count " + std::to_string(given.points) + " is outside 0..2147483647";
        return false;
    }
    // A channel of zero points may come with a null pointer; it is never read, since the range
    // loop then runs zero times.
    if (given.points > 0 && given.samples == nullptr) {
        *reason = label + ": samples must not be null";
        return false;
    }
    ChannelDefinition& definition = channel->definition;
    definition.name = given.name;
    definition.unit = given.unit;
    definition.dt = given.dt;
    definition.type = static_cast<StoredType>(given.stored_type);
    channel->samples = given.samples;
    channel->count = static_cast<size_t>(given.points);
    if (IsIntegerType(definition.type)) {
        // The range of the finite samples: one that is not finite has no place in it, and
        // the writer's own check then names that one.
        double low = std::numeric_limits<double>::infinity();
        // The range starts inside out, low at +infinity and high at -infinity, so the first finite
        // sample sets both ends. Samples NaN, 2, -1 end as low -1 and high 2.
        double high = -low;
        for (size_t i = 0; i < channel->count; ++i) {
            const double value = given.samples[i];
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        // Still inside out when there was no finite sample (an empty channel, or only NaN and
        // infinities). The definition then keeps its default scale and offset, and ChooseScaling
        // never sees an infinite range.
        if (low <= high) {
            const Scaling scaling = ChooseScaling(definition.type, low, high);
            definition.scale = scaling.scale;
            definition.offset = scaling.offset;
        }
    }
    return true;
}

// Refuses every bit outside the two known ones, so that a misspelt or newer flag is reported
// rather than silently ignored. The message gives the whole flags value, known bits included.
bool CheckFlags(uint32_t flags, std::string* reason) {
    if ((flags & ~(KQ3_WRITE_UNIQUE_NAMES | KQ3_WRITE_NO_CHECKSUMS)) != 0) {
        *reason = "unknown flags " + std::to_string(flags);
        return false;
    }
    return true;
}

// KQ3_WRITE_NO_CHECKSUMS is a negative flag, hence the reversed test: flags 0 means checksums on
// and repeated names allowed. Other options keep the defaults of WriteOptions.
WriteOptions OptionsOf(uint32_t flags) {
    WriteOptions options;
    options.unique_names = (flags & KQ3_WRITE_UNIQUE_NAMES) != 0;
    options.checksums = (flags & KQ3_WRITE_NO_CHECKSUMS) == 0;
    return options;
}

// Takes an untyped pointer because the two entry points pass different record types and only null
// matters here. A count of 0 passes with or without a pointer.
bool CheckChannelList(const void* channels, int32_t channel_count, std::string* reason) {
    if (channel_count < 0 || (channel_count > 0 && channels == nullptr)) {
        *reason = "channel count " + std::to_string(channel_count) + " with no channels given";
        return false;
    }
    // TakeArguments sizes its vector by this count, so the limit must be enforced before that.
    if (channel_count > kMaxChannels) {
        *reason = std::to_string(channel_count) + " channels, at most " +
                  std::to_string(kMaxChannels) + " allowed";
        return false;
    }
    return true;
}

// What both entry points check and take alike: the texts, the flags and the channel list, and
// each given channel made into its own form by convert (false with the reason for the first
// that cannot be).
template <typename Given, typename Made, typename Convert>
bool TakeArguments(const char* path, const char* date_text, const char* time_text,
                   int32_t trigger_point, const Given* channels, int32_t channel_count,
                   uint32_t flags, Convert convert, StreamHeader* header, std::vector<Made>* made,
                   std::string* reason) {
    // The two texts become strings below and the path is handed on by the callers, so null has to
    // stop here.
    if (path == nullptr || date_text == nullptr || time_text == nullptr) {
        *reason = "path, date and time must not be null";
        return false;
    }
    if (!CheckFlags(flags, reason)) return false;
    if (!CheckChannelList(channels, channel_count, reason)) return false;
    header->date_text = date_text;
    header->time_text = time_text;
    header->trigger_point = trigger_point;
    // The count is known not to be negative by now. Each converter then fills its own default-made
    // element in place.
    made->resize(static_cast<size_t>(channel_count));
    for (int32_t i = 0; i < channel_count; ++i) {
        // On a refusal the elements from this one on are unfinished; both callers drop the whole
        // vector and return KQ3_ERR_ARGUMENT.
        if (!convert(channels[i], i, &(*made)[static_cast<size_t>(i)], reason)) return false;
    }
    return true;
}

// A refusal in TakeArguments returns before WriteChannels is called, so bad arguments never reach
// the path. After that the code and the reason are those of WriteChannels.
kq3_error WriteFromC(const char* path, const char* date_text, const char* time_text,
                     int32_t trigger_point, const kq3_channel_input* channels,
                     int32_t channel_count, uint32_t flags, std::string* reason) {
    StreamHeader header;
    std::vector<ChannelSamples> samples;
    if (!TakeArguments(path, date_text, time_text, trigger_point, channels, channel_count, flags,
                       ToChannelSamples, &header, &samples, reason)) {
        return KQ3_ERR_ARGUMENT;
    }
    return WriteChannels(path, header, samples, OptionsOf(flags), reason);
}

// The convert step of the streaming call. No samples exist yet to take a range from, so the
// integer scaling must come from the caller, who can get it from kq3_choose_scaling.
bool ToChannelDefinition(const kq3_channel_definition& given, int32_t index,
                         ChannelDefinition* definition, std::string* reason) {
    if (!CheckNamesAndType(given, "channel " + std::to_string(index), reason)) return false;
    definition->name = given.name;
    definition->unit = given.unit;
    definition->dt = given.dt;
    definition->type = static_cast<StoredType>(given.stored_type);
    // For the floating-point types whatever the caller left in scale and offset is ignored and
    // replaced by the neutral 1 and 0.
    definition->scale = IsIntegerType(definition->type) ? given.scale : 1.0;
    definition->offset = IsIntegerType(definition->type) ? given.offset : 0.0;
    // Passed on without a range check, unlike points in ToChannelSamples; CheckChannelValues holds
    // the limits for it.
    definition->expected_points = given.expected_points;
    return true;
}

kq3_error CreateFromC(const char* path, const char* date_text, const char* time_text,
                      int32_t trigger_point, const kq3_channel_definition* channels,
                      int32_t channel_count, uint32_t flags, std::unique_ptr<StreamWriter>* writer,
                      std::string* reason) {
    StreamHeader header;
    std::vector<ChannelDefinition> definitions;
    if (!TakeArguments(path, date_text, time_text, trigger_point, channels, channel_count, flags,
                       ToChannelDefinition, &header, &definitions, reason)) {
        return KQ3_ERR_ARGUMENT;
    }
    return StreamWriter::Create(path, header, std::move(definitions), OptionsOf(flags), writer,
                                reason);
}

// Cuts a long reason to fit and always ends it with a zero byte: with error_size 8, "out of
// memory" arrives as "out of ". A null buffer or size 0 means the caller wants no text, and that
// return also keeps error_size - 1 from wrapping around.
void CopyReason(const std::string& reason, char* error, size_t error_size) {
    if (error == nullptr || error_size == 0) return;
    const size_t length = std::min(reason.size(), error_size - 1);
    std::memcpy(error, reason.data(), length);
    error[length] = '\0';
}

}  // namespace

}  // namespace kq3

// The handle given to C callers. It owns the stream writer, so deleting the handle destroys the
// stream too.
struct kq3_writer {
    std::unique_ptr<kq3::StreamWriter> stream;
};

namespace {

// Runs call(&reason) with the conventions of every call here: its reason copied into error on
// failure (emptied on success), and no exception leaving it.
template <typename Call>
kq3_error Reported(char* error, size_t error_size, Call call) {
    try {
        std::string reason;
        const kq3_error code = call(&reason);
        // The buffer is written on success as well, so a caller that reuses it does not find the
        // message of an earlier failure.
        kq3::CopyReason(code == KQ3_OK ? std::string() : reason, error, error_size);
        return code;
    } catch (const std::bad_alloc&) {
        kq3::CopyReason("out of memory", error, error_size);
        return KQ3_ERR_MEMORY;
    } catch (...) {
        // Catches whatever is not bad_alloc. An exception that crossed into a C caller would have
        // no defined handling there.
        kq3::CopyReason("unexpected internal failure", error, error_size);
        return KQ3_ERR_INTERNAL;
    }
}

// Runs one call on the writer, reported as every call here.
template <typename Call>
kq3_error OnWriter(kq3_writer* writer, char* error, size_t error_size, Call call) {
    if (writer == nullptr || writer->stream == nullptr) {
        kq3::CopyReason("writer must not be null", error, error_size);
        return KQ3_ERR_ARGUMENT;
    }
    return Reported(error, error_size,
                    [&](std::string* reason) { return call(*writer->stream, reason); });
}

}  // namespace

extern "C" {

KQ3_API kq3_error KQ3_CALL kq3_write_file_ex(const char* path, const char* date_text,
                                             const char* time_text, int32_t trigger_point,
                                             const kq3_channel_input* channels,
                                             int32_t channel_count, uint32_t flags, char* error,
                                             size_t error_size) {
    // Capturing by reference is enough, because Reported runs the lambda before it returns.
    return Reported(error, error_size, [&](std::string* reason) {
        return kq3::WriteFromC(path, date_text, time_text, trigger_point, channels, channel_count,
                               flags, reason);
    });
}

KQ3_API kq3_error KQ3_CALL kq3_write_file(const char* path, const char* date_text,
                                          const char* time_text, int32_t trigger_point,
                                          const kq3_channel_input* channels, int32_t channel_count,
                                          char* error, size_t error_size) {
    // Needs no Reported of its own: kq3_write_file_ex already fills error and stops exceptions.
    return kq3_write_file_ex(path, date_text, time_text, trigger_point, channels, channel_count, 0,
                             error, error_size);
}

// On success the caller owns *writer and must end it exactly once, with kq3_writer_finish or
// kq3_writer_abort. On failure *writer is null, provided writer itself was not.
KQ3_API kq3_error KQ3_CALL kq3_writer_create(const char* path, const char* date_text,
                                             const char* time_text, int32_t trigger_point,
                                             const kq3_channel_definition* channels,
                                             int32_t channel_count, uint32_t flags,
                                             kq3_writer** writer, char* error, size_t error_size) {
    if (writer == nullptr) {
        kq3::CopyReason("writer must not be null", error, error_size);
        return KQ3_ERR_ARGUMENT;
    }
    *writer = nullptr;
    return Reported(error, error_size, [&](std::string* reason) {
        std::unique_ptr<kq3::StreamWriter> stream;
        const kq3_error code = kq3::CreateFromC(path, date_text, time_text, trigger_point, channels,
                                                channel_count, flags, &stream, reason);
        // The handle is made only once Create has succeeded. Should this new fail, the stream's
        // unique_ptr destroys it during unwinding, *writer stays null and the caller gets
        // KQ3_ERR_MEMORY.
        if (code == KQ3_OK) *writer = new kq3_writer{std::move(stream)};
        return code;
    });
}

// Only the handle is checked at this level; channel, values and count go to Append as given.
KQ3_API kq3_error KQ3_CALL kq3_writer_append(kq3_writer* writer, int32_t channel,
                                             const double* values, int64_t count, char* error,
                                             size_t error_size) {
    return OnWriter(writer, error, error_size, [&](kq3::StreamWriter& stream, std::string* reason) {
        return stream.Append(channel, values, count, reason);
    });
}

// samples has no element type, so the compiler cannot catch an array of the wrong type for the
// channel.
KQ3_API kq3_error KQ3_CALL kq3_writer_append_stored(kq3_writer* writer, int32_t channel,
                                                    const void* samples, int64_t count, char* error,
                                                    size_t error_size) {
    return OnWriter(writer, error, error_size, [&](kq3::StreamWriter& stream, std::string* reason) {
        return stream.AppendStored(channel, samples, count, reason);
    });
}

// Uses up the handle whatever the result: after a failure it can neither be finished again nor
// aborted.
KQ3_API kq3_error KQ3_CALL kq3_writer_finish(kq3_writer* writer, char* error, size_t error_size) {
    const kq3_error code = OnWriter(
        writer, error, error_size,
        [](kq3::StreamWriter& stream, std::string* reason) { return stream.Finish(reason); });
    // The reason is already in the caller's buffer, so nothing is lost with the stream. For a null
    // handle, reported above, the delete does nothing.
    delete writer;
    return code;
}

// Ends a writer without finishing it. Null is accepted, so cleanup code may call this after a
// failed create.
KQ3_API void KQ3_CALL kq3_writer_abort(kq3_writer* writer) {
    delete writer;  // the stream writer drops its files when it goes
}

// The text is not the caller's to free, and it must not be used after finish or abort. A null
// handle gives null, as there is no error buffer here.
KQ3_API const char* KQ3_CALL kq3_writer_temporary_path(const kq3_writer* writer) {
    if (writer == nullptr || writer->stream == nullptr) return nullptr;
    return writer->stream->temporary_path().c_str();
}

KQ3_API kq3_error KQ3_CALL kq3_choose_scaling(int32_t stored_type, double low, double high,
                                              double* scale, double* offset) {
    const auto type = static_cast<kq3::StoredType>(stored_type);
    // The finite tests are needed beside low > high, because a comparison with NaN is false and
    // would let it through. Equal ends are accepted. On a refusal neither output is touched.
    if (scale == nullptr || offset == nullptr ||
        kq3::SampleSize(static_cast<uint32_t>(stored_type)) == 0 || !kq3::IsIntegerType(type) ||
        !std::isfinite(low) || !std::isfinite(high) || low > high) {
        return KQ3_ERR_ARGUMENT;
    }
    // The same choice the whole-file call makes, so a streaming caller who knows the range
    // beforehand gets the same scaling for it.
    const kq3::Scaling scaling = kq3::ChooseScaling(type, low, high);
    *scale = scaling.scale;
    *offset = scaling.offset;
    return KQ3_OK;
}

}  // extern "C"
