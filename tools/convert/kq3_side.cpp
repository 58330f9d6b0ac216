// The .kq3 side of every conversion: read through a libkq3 file handle, written through
// libkq3's streaming writer.
#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "convert_support.h"
#include "formats.h"
#include "kq3/kq3.h"
#include "kq3/kq3_writer_c.h"

namespace kq3convert {
namespace {

// Stored samples travel in the host's byte order; the file's is little-endian.
static_assert(std::endian::native == std::endian::little,
              "stored samples are passed on as the file holds them");

// Opens the file once and copies its description into meta_, so meta() needs no further library
// call. A failed call ends in FailOn with the path and the library's own message, and the code
// after it counts on FailOn not returning.
class Kq3Source : public ChannelSource {
  public:
    explicit Kq3Source(const std::string& path) : path_(path) {
        kq3_defect defect{};
        if (kq3_open(path.c_str(), 0, &file_, &defect) != KQ3_OK) FailOn(path, defect.message);
        const kq3_file_info* info = kq3_file_description(file_);
        meta_.date_text = info->date_text;
        meta_.time_text = info->time_text;
        meta_.trigger_point = info->trigger_point;
        for (int32_t i = 0; i < info->channel_count; ++i) {
            const kq3_channel_info& entry = info->channels[i];
            ChannelMeta channel;
            channel.name = entry.name;
            channel.unit = entry.unit;
            channel.dt = entry.dt;
            // Type, scale and offset are kept so that a sink can take the stored samples
            // unconverted and still know what they stand for.
            channel.stored_type = entry.stored_type;
            channel.scale = entry.scale;
            channel.offset = entry.offset;
            channel.points = entry.points;
            meta_.channels.push_back(channel);
        }
    }
    ~Kq3Source() override { kq3_close(file_); }
    const RecordingMeta& meta() const override { return meta_; }
    void ReadValues(int32_t channel, int64_t first, int64_t count, double* dest) override {
        kq3_defect defect{};
        if (kq3_read_values(file_, channel, first, count, dest, &defect) != KQ3_OK)
            FailOn(path_, defect.message);
    }
    void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) override {
        kq3_defect defect{};
        // dest must have room for count samples of the channel's stored type; that size in bytes
        // is passed along as the limit of the read.
        size_t size = static_cast<size_t>(count) *
                      static_cast<size_t>(StoredSize(meta_.channels[channel].stored_type));
        if (kq3_read_stored(file_, channel, first, count, dest, size, &defect) != KQ3_OK)
            FailOn(path_, defect.message);
    }

  private:
    std::string path_;
    kq3_file* file_ = nullptr;
    RecordingMeta meta_;
};

// Feeds the streaming writer: Begin creates it, the Write calls append to it, and Finish or Abort
// ends it. writer_ is null before Begin and after either end, so the destructor's abort then has
// nothing to drop.
class Kq3Sink : public ChannelSink {
  public:
    explicit Kq3Sink(const std::string& path) : path_(path) {}
    ~Kq3Sink() override { kq3_writer_abort(writer_); }
    // Each append names its channel, so blocks of different channels may arrive in turn; whole
    // channels one after another are merely preferred.
    bool channel_major() const override { return false; }
    bool prefers_channel_major() const override { return true; }
    void Begin(const RecordingMeta& meta) override {
        std::vector<kq3_channel_definition> definitions;
        names_.reserve(meta.channels.size());
        for (const ChannelMeta& channel : meta.channels) {
            // Comparing the cut text with the original tells whether anything was lost. A cut goes
            // into the notes and does not fail the conversion.
            names_.push_back(CutText(channel.name, KQ3_NAME_SIZE - 1));
            units_.push_back(CutText(channel.unit, KQ3_UNIT_SIZE - 1));
            if (names_.back() != channel.name)
                notes_.push_back("channel name \"" + channel.name + "\" cut to \"" + names_.back() +
                                 "\"");
            if (units_.back() != channel.unit)
                notes_.push_back("unit \"" + channel.unit + "\" cut to \"" + units_.back() + "\"");
            // expected_points is cast to 32 bits while channel.points has 64, so the count is
            // capped first: 3000000000 points become 2147483647, where a bare cast would wrap to
            // -1294967296.
            kq3_channel_definition definition{};
            definition.dt = channel.dt;
            definition.stored_type = channel.stored_type;
            definition.scale = channel.scale;
            definition.offset = channel.offset;
            // The length is known, so that blocks of every channel in turn (from an
            // interleaved source) go straight to their places. A channel too long for a .kq3
            // file is refused by the append that takes it past the limit.
            definition.expected_points = static_cast<int32_t>(
                std::min<int64_t>(channel.points, std::numeric_limits<int32_t>::max()));
            definitions.push_back(definition);
        }
        // The pointers are set only now that names_ and units_ have stopped growing. A growing
        // vector moves its strings, and a short string may keep its characters inside itself, so a
        // c_str() taken in the first loop could dangle.
        for (size_t i = 0; i < definitions.size(); ++i) {
            definitions[i].name = names_[i].c_str();
            definitions[i].unit = units_[i].c_str();
        }
        char error[512] = "";
        if (kq3_writer_create(path_.c_str(), meta.date_text.c_str(), meta.time_text.c_str(),
                              meta.trigger_point, definitions.data(),
                              static_cast<int32_t>(definitions.size()), 0, &writer_, error,
                              sizeof error) != KQ3_OK) {
            FailOn(path_, error);
        }
    }
    bool TakesStored(int32_t) const override { return true; }
    void WriteValues(int32_t channel, const double* values, int64_t count) override {
        char error[512] = "";
        if (kq3_writer_append(writer_, channel, values, count, error, sizeof error) != KQ3_OK)
            FailOn(path_, error);
    }
    void WriteStored(int32_t channel, const void* samples, int64_t count) override {
        char error[512] = "";
        if (kq3_writer_append_stored(writer_, channel, samples, count, error, sizeof error) !=
            KQ3_OK)
            FailOn(path_, error);
    }
    void Finish() override {
        char error[512] = "";
        // Finishing uses up the writer even when it fails, so writer_ is cleared first; otherwise
        // the destructor would abort a writer that is already gone.
        kq3_writer* writer = writer_;
        writer_ = nullptr;
        if (kq3_writer_finish(writer, error, sizeof error) != KQ3_OK) FailOn(path_, error);
    }
    void Abort() noexcept override {
        // Clearing the pointer makes a second Abort, or the destructor after it, pass null instead
        // of a freed writer.
        kq3_writer_abort(writer_);
        writer_ = nullptr;
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    std::string path_;
    kq3_writer* writer_ = nullptr;
    std::vector<std::string> names_, units_, notes_;
};

}  // namespace

std::unique_ptr<ChannelSource> OpenKq3Source(const std::string& path) {
    return std::make_unique<Kq3Source>(path);
}

std::unique_ptr<ChannelSink> MakeKq3Sink(const std::string& path) {
    return std::make_unique<Kq3Sink>(path);
}

}  // namespace kq3convert
