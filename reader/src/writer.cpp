// The whole-file writer: checks every value first, so that a refused file creates nothing,
// then streams the channels one after the other through StreamWriter, which lays each one
// straight into its place.
#include <exception>
#include <limits>
#include <new>

#include "kq3/kq3_stream_writer.h"
#include "kq3/kq3_writer.h"
#include "writer_checks.h"

namespace kq3 {

namespace {

StreamHeader HeaderOf(const FileData& data) {
    StreamHeader header;
    header.date_text = data.date_text;
    header.time_text = data.time_text;
    header.trigger_point = data.trigger_point;
    return header;
}

// The samples are not copied: each entry points into data, which must outlive the result and stay
// unchanged while it is used.
std::vector<ChannelSamples> ChannelsOf(const FileData& data) {
    std::vector<ChannelSamples> channels(data.channels.size());
    for (size_t i = 0; i < data.channels.size(); ++i) {
        const ChannelData& given = data.channels[i];
        ChannelDefinition& definition = channels[i].definition;
        definition.name = given.name;
        definition.unit = given.unit;
        definition.dt = given.dt;
        definition.type = given.type;
        definition.scale = given.scale;
        definition.offset = given.offset;
        channels[i].samples = given.samples.data();
        channels[i].count = given.samples.size();
    }
    return channels;
}

// Stops at the first failure and explains it in reason, which must not be null. The cheap checks
// of a channel come before the one that is handed its samples, and the name comparison across
// channels comes last.
bool CheckChannels(const StreamHeader& header, const std::vector<ChannelSamples>& channels,
                   const WriteOptions& options, std::string* reason) {
    if (!CheckHeaderFields(header, options, reason)) return false;
    if (channels.size() > static_cast<size_t>(kMaxChannels)) {
        *reason = std::to_string(channels.size()) + " channels, at most " +
                  std::to_string(kMaxChannels) + " allowed";
        return false;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        const ChannelSamples& channel = channels[i];
        if (!CheckChannelNames(i, channel.definition, reason)) return false;
        // Also keeps the later conversion of the count to int64_t in WriteChannels lossless. The
        // message spells this limit out, so the two must change together.
        if (channel.count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            *reason = ChannelLabel(i, channel.definition.name) + ": " +
                      std::to_string(channel.count) + " samples, at most 2147483647 allowed";
            return false;
        }
        if (!CheckChannelValues(i, channel.definition, options, reason)) return false;
        if (!CheckSamplesFit(i, channel.definition, channel.samples, channel.count, 0, reason)) {
            return false;
        }
    }
    if (!options.unique_names) return true;
    std::vector<ChannelDefinition> definitions;
    definitions.reserve(channels.size());
    for (const ChannelSamples& channel : channels) definitions.push_back(channel.definition);
    return CheckUniqueNames(definitions, reason);
}

}  // namespace

// Runs in a fixed order: check everything, create the writer, append the channels by index,
// finish. The first step that fails ends the call, and its code is returned.
kq3_error WriteChannels(const std::string& path, const StreamHeader& header,
                        const std::vector<ChannelSamples>& channels, const WriteOptions& options,
                        std::string* reason) {
    if (path.empty()) {
        *reason = "no path given";
        return KQ3_ERR_ARGUMENT;
    }
    // Has to stay ahead of Create, so that a refused value is reported before a writer exists for
    // the path.
    if (!CheckChannels(header, channels, options, reason)) return KQ3_ERR_ARGUMENT;
    std::vector<ChannelDefinition> definitions;
    definitions.reserve(channels.size());
    // The definitions are copied because Create takes over the vector, while channels is still
    // needed for the samples below.
    for (const ChannelSamples& channel : channels) definitions.push_back(channel.definition);
    std::unique_ptr<StreamWriter> writer;
    const kq3_error created =
        StreamWriter::Create(path, header, std::move(definitions), options, &writer, reason);
    if (created != KQ3_OK) return created;
    // CheckChannels has already put each channel's samples through CheckSamplesFit. This call
    // rests on that, so it must not move to a path that skips the check.
    writer->TrustValues();
    for (size_t i = 0; i < channels.size(); ++i) {
        const kq3_error appended = writer->Append(static_cast<int32_t>(i), channels[i].samples,
                                                  static_cast<int64_t>(channels[i].count), reason);
        // Leaving here destroys the writer without Finish having been called.
        if (appended != KQ3_OK) return appended;
    }
    return writer->Finish(reason);
}

// Applies the same checks as WriteFileChecked but for the path, and creates no writer, so data can
// be tested ahead of a write.
bool CheckFileData(const FileData& data, const WriteOptions& options, std::string* reason) {
    return CheckChannels(HeaderOf(data), ChannelsOf(data), options, reason);
}

// Turns standard exceptions into error codes. The conversion of data happens inside the try as
// well, so running out of memory there is reported the same way as during the write.
kq3_error WriteFileChecked(const std::string& path, const FileData& data,
                           const WriteOptions& options, std::string* error) {
    std::string reason;
    kq3_error code = KQ3_ERR_INTERNAL;
    try {
        code = WriteChannels(path, HeaderOf(data), ChannelsOf(data), options, &reason);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must come first; otherwise it
        // would be reported as KQ3_ERR_INTERNAL.
        code = KQ3_ERR_MEMORY;
        reason = "out of memory";
    } catch (const std::exception& failure) {
        code = KQ3_ERR_INTERNAL;
        reason = failure.what();
    }
    // error may be null. On success it is emptied, so a message left from an earlier call does not
    // linger.
    if (error != nullptr) *error = code == KQ3_OK ? std::string() : reason;
    return code;
}

// Uses the default options and reduces the code to a bool, which leaves the text in error as the
// one clue to what failed.
bool WriteFile(const std::string& path, const FileData& data, std::string* error) {
    return WriteFileChecked(path, data, WriteOptions{}, error) == KQ3_OK;
}

}  // namespace kq3
