// The two sides of a conversion: a channel source reads a recording of some format in
// pieces, a channel sink writes one in pieces. The driver (convert.cpp) moves samples from
// one to the other in bounded blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq3convert {

// One channel as the formats share it. stored_type is a KQ3_STORED_* code; for the integer
// types value = raw * scale + offset.
struct ChannelMeta {
    std::string name;
    std::string unit;
    double dt = 1.0;  // seconds
    int32_t stored_type = 0;
    double scale = 1.0;
    double offset = 0.0;
    int64_t points = 0;
    // Filled by the driver before the sink starts when the sink asks for ranges: the
    // smallest and largest value, and for the integer types the smallest and largest raw
    // value (NaN values are left out; with no finite value both stay 0).
    double value_min = 0.0, value_max = 0.0;
    int64_t raw_min = 0, raw_max = 0;
};

struct RecordingMeta {
    std::string date_text = "01-01-1970";  // MM-DD-YYYY
    std::string time_text = "00:00:00";    // HH:MM:SS
    int32_t trigger_point = 1;
    std::vector<ChannelMeta> channels;
};

// Samples in their stored form travel as arrays of the stored type in the host's byte order:
// int16_t, int32_t, float or double.
class ChannelSource {
  public:
    virtual ~ChannelSource() = default;
    virtual const RecordingMeta& meta() const = 0;
    // Reads count samples of channel from sample first on: as values (doubles) ...
    virtual void ReadValues(int32_t channel, int64_t first, int64_t count, double* dest) = 0;
    // ... or as stored samples, for the integer types and where GivesStored says so.
    virtual void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) = 0;
    // true: ReadStored gives channel's samples, which saves converting them to values and
    // back for a sink that takes them stored.
    virtual bool GivesStored(int32_t channel) const;
    // Lines for the user: what the format holds that the conversion leaves out.
    virtual std::vector<std::string> notes() const { return {}; }
    // true: the file interleaves its channels, so reading one channel after another would
    // read the whole file once per channel.
    virtual bool interleaved() const { return false; }
};

class ChannelSink {
  public:
    virtual ~ChannelSink() = default;
    // true: samples must arrive one whole channel after another; false: in blocks that
    // advance all channels together in time (the file interleaves them).
    virtual bool channel_major() const = 0;
    // true: where the source allows, one whole channel after another is cheaper (the .kq3
    // writer then writes every byte once, straight to its place).
    virtual bool prefers_channel_major() const { return false; }
    // true: the driver fills value_min/max and raw_min/max before Begin.
    virtual bool needs_ranges() const { return false; }
    virtual void Begin(const RecordingMeta& meta) = 0;
    // true: channel's integer samples are taken as stored (WriteStored), not as values.
    virtual bool TakesStored(int32_t channel) const = 0;
    virtual void WriteValues(int32_t channel, const double* values, int64_t count) = 0;
    virtual void WriteStored(int32_t channel, const void* samples, int64_t count) = 0;
    // Every sample of channel has been written.
    virtual void EndChannel(int32_t /*channel*/) {}
    // Completes the file; afterwards notes() says what was lost or changed.
    virtual void Finish() = 0;
    // Drops what was written; must not throw.
    virtual void Abort() noexcept = 0;
    virtual std::vector<std::string> notes() const { return {}; }
};

}  // namespace kq3convert
