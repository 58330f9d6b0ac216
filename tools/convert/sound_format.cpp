// WAV, FLAC, AIFF and the other files libsndfile reads and writes.
//
// In: each audio channel a channel, dt = 1 / sample rate. PCM of 8 and 16 bits is stored as
// int16, of 24 and 32 bits as int32, with scale 2^-(bits-1): the loaded values are then
// exactly those of libsndfile's normalised double read (count / 2^(bits-1)). Float and double
// files are stored as float32 and float64; any other encoding as float64 values of the double
// read. Out: one sample rate for all channels, float, double or PCM.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert_support.h"
#include "formats.h"
#include "kq3/kq3.h"

namespace kq3convert {
namespace {

int PcmBits(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

std::string MajorName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "sound";
    std::string name = info.name;
    return name.substr(0, name.find(' '));
}

std::string SubtypeName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "?";
    return info.name;
}

class SoundSource : public ChannelSource {
  public:
    SoundSource(const std::string& path, const ConvertOptions& options) : path_(path) {
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
        if (file_ == nullptr)
            FailOn(path, std::string("not a sound file libsndfile reads: ") + sf_strerror(nullptr));
        if (info_.channels < 1 || info_.channels > KQ3_MAX_CHANNELS)
            FailOn(path, std::to_string(info_.channels) + " channels: .kq3 holds 1 to 32767");
        if (info_.frames < 0 || info_.frames > INT32_MAX)
            FailOn(path, std::to_string(info_.frames) +
                             " frames: a .kq3 channel holds at most 2147483647 samples");
        if (info_.samplerate <= 0) FailOn(path, "sample rate " + std::to_string(info_.samplerate));
        RefuseCutShort();
        int subtype = info_.format & SF_FORMAT_SUBMASK;
        bits_ = PcmBits(subtype);
        int32_t stored = KQ3_STORED_FLOAT64;
        double scale = 1.0;
        if (bits_ > 0) {
            stored = bits_ <= 16 ? KQ3_STORED_INT16 : KQ3_STORED_INT32;
            scale = options.raw_counts ? 1.0 : std::ldexp(1.0, -(bits_ - 1));
        } else if (subtype == SF_FORMAT_FLOAT) {
            stored = KQ3_STORED_FLOAT32;
        }
        const std::string* names = options.names ? &*options.names : nullptr;
        for (int32_t c = 0; c < info_.channels; ++c) {
            ChannelMeta channel;
            channel.name = ChannelName(names, c, info_.channels);
            channel.dt = 1.0 / info_.samplerate;
            channel.stored_type = stored;
            channel.scale = scale;
            channel.offset = 0.0;
            channel.points = info_.frames;
            meta_.channels.push_back(channel);
        }
        // The broadcast-wave chunk's origination date and time, else the file's own time.
        SF_BROADCAST_INFO broadcast{};
        int year, month, day, hour, minute, second;
        bool dated =
            sf_command(file_, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE &&
            std::sscanf(broadcast.origination_date, "%4d-%2d-%2d", &year, &month, &day) == 3 &&
            std::sscanf(broadcast.origination_time, "%2d:%2d:%2d", &hour, &minute, &second) == 3 &&
            MakeDateTime(year, month, day, hour, minute, second, meta_);
        if (!dated) DateTimeOfFile(path, meta_);
    }
    const RecordingMeta& meta() const override { return meta_; }
    bool interleaved() const override { return true; }

    void ReadValues(int32_t channel, int64_t first, int64_t count, double* dest) override {
        if (bits_ > 0) {
            // The counts times the scale: the same numbers as the loader makes of them.
            Fill(first, count, false);
            const ChannelMeta& c = meta_.channels[channel];
            for (int64_t i = 0; i < count; ++i)
                dest[i] = static_cast<double>(ints_[i * info_.channels + channel] >> (32 - bits_)) *
                          c.scale;
            return;
        }
        Fill(first, count, true);
        for (int64_t i = 0; i < count; ++i) dest[i] = doubles_[i * info_.channels + channel];
    }
    void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) override {
        Fill(first, count, false);
        int shift = 32 - bits_;
        if (meta_.channels[channel].stored_type == KQ3_STORED_INT16) {
            auto* out = static_cast<int16_t*>(dest);
            for (int64_t i = 0; i < count; ++i)
                out[i] = static_cast<int16_t>(ints_[i * info_.channels + channel] >> shift);
        } else {
            auto* out = static_cast<int32_t*>(dest);
            for (int64_t i = 0; i < count; ++i)
                out[i] = ints_[i * info_.channels + channel] >> shift;
        }
    }

  private:
    // libsndfile reads a file cut short as far as it goes and notes the sizes in its log; a
    // conversion of a part of a recording must not pass for the whole.
    void RefuseCutShort() {
        std::vector<char> log(16384, '\0');
        sf_command(file_, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
        const char* line = log.data();
        while (*line != '\0') {
            long long declared = 0, present = 0;
            char chunk[8] = "";
            if (std::sscanf(line, "%4s : %lld (should be %lld)", chunk, &declared, &present) == 3 &&
                (std::strcmp(chunk, "data") == 0 || std::strcmp(chunk, "SSND") == 0) &&
                present < declared) {
                FailOn(path_, "cut short: its " + std::string(chunk) + " chunk declares " +
                                  std::to_string(declared) + " bytes of samples, the file holds " +
                                  std::to_string(present));
            }
            const char* next = std::strchr(line, '\n');
            if (next == nullptr) break;
            line = next + 1;
        }
    }

    // Reads frames [first, first + count) of every channel unless they are the block held.
    void Fill(int64_t first, int64_t count, bool as_double) {
        if (first == block_first_ && count == block_count_ && as_double == block_double_) return;
        if (sf_seek(file_, first, SEEK_SET) != first)
            FailOn(path_, "cannot seek to frame " + std::to_string(first));
        size_t size = static_cast<size_t>(count) * static_cast<size_t>(info_.channels);
        sf_count_t got;
        if (as_double) {
            doubles_.resize(size);
            got = sf_readf_double(file_, doubles_.data(), count);
        } else {
            // Integer reads give every PCM depth left-justified in 32 bits.
            ints_.resize(size);
            got = sf_readf_int(file_, ints_.data(), count);
        }
        if (got != count) {
            const char* reason = sf_error(file_) != 0 ? sf_strerror(file_) : "the file ends early";
            FailOn(path_, "frames " + std::to_string(first + got) + " of " +
                              std::to_string(info_.frames) + " cannot be read: " + reason);
        }
        block_first_ = first, block_count_ = count, block_double_ = as_double;
    }

    std::string path_;
    SF_INFO info_{};
    Owned<SNDFILE*, sf_close> file_;
    int bits_ = 0;
    RecordingMeta meta_;
    std::vector<int32_t> ints_;
    std::vector<double> doubles_;
    int64_t block_first_ = -1, block_count_ = -1;
    bool block_double_ = false;
};

struct Container {
    const char* extension;
    int major;
    bool holds_float;
    bool broadcast;
};

const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, true, true},    {"flac", SF_FORMAT_FLAC, false, false},
    {"aiff", SF_FORMAT_AIFF, true, false}, {"aif", SF_FORMAT_AIFF, true, false},
    {"au", SF_FORMAT_AU, true, false},     {"caf", SF_FORMAT_CAF, true, false},
    {"w64", SF_FORMAT_W64, true, true},    {"rf64", SF_FORMAT_RF64, true, true},
};

class SoundSink : public ChannelSink {
  public:
    SoundSink(const std::string& path, const std::string& extension, const ConvertOptions& options)
        : path_(path), output_(options.output) {
        const Container* found = nullptr;
        for (const Container& c : kContainers)
            if (extension == c.extension) found = &c;
        if (found == nullptr) found = &kContainers[0];
        container_ = *found;
        std::string sample = options.sample_format.empty()
                                 ? (container_.holds_float ? "float" : "pcm24")
                                 : options.sample_format;
        if (sample == "float")
            subtype_ = SF_FORMAT_FLOAT;
        else if (sample == "double")
            subtype_ = SF_FORMAT_DOUBLE;
        else if (sample == "pcm16")
            subtype_ = SF_FORMAT_PCM_16, bits_ = 16;
        else if (sample == "pcm24")
            subtype_ = SF_FORMAT_PCM_24, bits_ = 24;
        else if (sample == "pcm32")
            subtype_ = SF_FORMAT_PCM_32, bits_ = 32;
        else
            kq3tool::FailUsage("--sample-format: \"" + sample +
                               "\" is not float, double, pcm16, pcm24 or pcm32");
        sample_name_ = sample;
    }
    ~SoundSink() override { Abort(); }
    bool channel_major() const override { return false; }
    bool TakesStored(int32_t) const override { return false; }

    void Begin(const RecordingMeta& meta) override {
        channels_ = static_cast<int32_t>(meta.channels.size());
        if (channels_ == 0) FailOn(output_, "no channels to write");
        for (const ChannelMeta& c : meta.channels) {
            if (c.dt != meta.channels[0].dt) {
                FailOn(output_,
                       "the channels have different sample intervals (\"" + meta.channels[0].name +
                           "\": " + NumberText(meta.channels[0].dt) + " s, \"" + c.name +
                           "\": " + NumberText(c.dt) +
                           " s); a sound file holds one rate: pick channels of one interval with "
                           "--channels LIST, or write one file per rate with --split-rates");
            }
            length_ = std::max(length_, c.points);
        }
        double rate = 1.0 / meta.channels[0].dt;
        if (!(rate >= 1.0 && rate <= 2147483647.0))
            FailOn(output_, "sample rate " + NumberText(rate) + " Hz cannot be written");
        info_.samplerate = static_cast<int>(std::lround(rate));
        if (std::fabs(info_.samplerate - rate) > 1e-9 * rate)
            notes_.push_back("sample rate " + NumberText(rate) + " Hz written as " +
                             std::to_string(info_.samplerate) + " Hz");
        info_.channels = channels_;
        info_.format = container_.major | subtype_;
        if (!sf_format_check(&info_))
            FailOn(output_,
                   "libsndfile cannot write " + sample_name_ + " samples into this container");
        file_ = sf_open(path_.c_str(), SFM_WRITE, &info_);
        if (file_ == nullptr) FailOn(output_, std::string("cannot write: ") + sf_strerror(nullptr));
        int year, month, day, hour, minute, second;
        if (container_.broadcast && SplitDateTime(meta, year, month, day, hour, minute, second)) {
            SF_BROADCAST_INFO broadcast{};
            std::snprintf(broadcast.origination_date, sizeof broadcast.origination_date + 1,
                          "%04d-%02d-%02d", year, month, day);
            std::snprintf(broadcast.origination_time, sizeof broadcast.origination_time + 1,
                          "%02d:%02d:%02d", hour, minute, second);
            sf_command(file_, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
        }
        pending_.assign(channels_, {});
        ended_.assign(channels_, false);
        for (const ChannelMeta& c : meta.channels)
            if (c.points < length_)
                notes_.push_back("channel \"" + c.name + "\" padded with " +
                                 std::to_string(length_ - c.points) +
                                 " zero samples to the longest channel's length");
        notes_.push_back(
            "channel names, units and the trigger point have no place in the file: left out");
        if (bits_ > 0)
            notes_.push_back(sample_name_ + ": sample = round(value * 2^" +
                             std::to_string(bits_ - 1) +
                             "), so values of -1 to 1 fill the range (libsndfile's double read "
                             "gives sample / 2^" +
                             std::to_string(bits_ - 1) + " back)");
    }
    void WriteValues(int32_t channel, const double* values, int64_t count) override {
        pending_[channel].insert(pending_[channel].end(), values, values + count);
        Flush(false);
    }
    void WriteStored(int32_t, const void*, int64_t) override {}
    void EndChannel(int32_t channel) override {
        ended_[channel] = true;
        Flush(false);
    }
    void Finish() override {
        Flush(true);
        if (sf_close(file_) != 0) {
            file_ = nullptr;
            FailOn(output_, "cannot complete the file");
        }
        file_ = nullptr;
        if (clipped_ > 0)
            notes_.push_back(std::to_string(clipped_) +
                             " samples outside the PCM range were clipped");
        if (bits_ > 0 || subtype_ == SF_FORMAT_FLOAT)
            notes_.push_back("largest rounding error " + NumberText(largest_error_) + " (" +
                             sample_name_ + ")");
    }
    void Abort() noexcept override {
        if (file_ != nullptr) sf_close(file_);
        file_ = nullptr;
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    // Writes the frames every channel has reached (a channel that has ended counts as
    // reaching the end, with zeros).
    void Flush(bool all) {
        int64_t frames = all ? length_ - written_ : INT64_MAX;
        for (int32_t c = 0; c < channels_ && !all; ++c)
            if (!ended_[c])
                frames = std::min<int64_t>(frames, static_cast<int64_t>(pending_[c].size()));
        if (frames == INT64_MAX) frames = length_ - written_;
        if (frames <= 0) return;
        size_t size = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
        // Channel after channel into the frames: the pending values, then zeros past a
        // channel's end.
        auto interleave = [&](auto* frame, auto convert) {
            for (int32_t c = 0; c < channels_; ++c) {
                const double* values = pending_[c].data();
                int64_t have = std::min<int64_t>(frames, static_cast<int64_t>(pending_[c].size()));
                for (int64_t i = 0; i < have; ++i) frame[i * channels_ + c] = convert(values[i]);
                for (int64_t i = have; i < frames; ++i) frame[i * channels_ + c] = convert(0.0);
            }
        };
        sf_count_t put;
        if (bits_ > 0) {
            frame_ints_.resize(size);
            const double full = std::ldexp(1.0, bits_ - 1);
            const int shift = 32 - bits_;
            interleave(frame_ints_.data(), [&](double v) {
                double count = std::nearbyint(v * full);
                if (!(count >= -full)) count = -full, ++clipped_;
                if (count > full - 1) count = full - 1, ++clipped_;
                if (std::isfinite(v))
                    largest_error_ = std::max(largest_error_, std::fabs(count / full - v));
                return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(count))
                                            << shift);
            });
            put = sf_writef_int(file_, frame_ints_.data(), frames);
        } else if (subtype_ == SF_FORMAT_FLOAT) {
            frame_floats_.resize(size);
            double largest = largest_error_;
            interleave(frame_floats_.data(), [&](double v) {
                float f = static_cast<float>(v);
                double error = std::fabs(static_cast<double>(f) - v);
                largest = error > largest ? error : largest;  // NaN and infinities never count
                return f;
            });
            largest_error_ = largest;
            put = sf_writef_float(file_, frame_floats_.data(), frames);
        } else {
            frame_doubles_.resize(size);
            interleave(frame_doubles_.data(), [](double v) { return v; });
            put = sf_writef_double(file_, frame_doubles_.data(), frames);
        }
        if (put != frames) FailOn(output_, std::string("cannot write: ") + sf_strerror(file_));
        for (auto& p : pending_)
            p.erase(p.begin(),
                    p.begin() + std::min<int64_t>(frames, static_cast<int64_t>(p.size())));
        written_ += frames;
    }

    std::string path_, output_, sample_name_;
    Container container_{};
    int subtype_ = 0, bits_ = 0;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    int32_t channels_ = 0;
    int64_t length_ = 0, written_ = 0, clipped_ = 0;
    double largest_error_ = 0.0;
    std::vector<std::vector<double>> pending_;
    std::vector<bool> ended_;
    std::vector<int32_t> frame_ints_;
    std::vector<float> frame_floats_;
    std::vector<double> frame_doubles_;
    std::vector<std::string> notes_;
};

}  // namespace

std::unique_ptr<ChannelSource> OpenSoundSource(const std::string& path,
                                               const ConvertOptions& options) {
    return std::make_unique<SoundSource>(path, options);
}

std::unique_ptr<ChannelSink> MakeSoundSink(const std::string& path, const std::string& extension,
                                           const ConvertOptions& options) {
    return std::make_unique<SoundSink>(path, extension, options);
}

std::string DescribeSoundFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return "";
    sf_close(file);
    return "a " + MajorName(info.format) + " file (" + SubtypeName(info.format) + ", " +
           std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) +
           " Hz)";
}

}  // namespace kq3convert
