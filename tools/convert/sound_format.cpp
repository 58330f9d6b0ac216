// WAV, FLAC, AIFF and the other files libsndfile reads and writes.
//
// In: each audio channel a channel, dt = 1 / sample rate. PCM of 8 and 16 bits is stored as
// int16, of 24 and 32 bits as int32, with scale 2^-(bits-1): the loaded values are then
// exactly those of libsndfile's normalised double read (count / 2^(bits-1)). Float and double
// files are stored as float32 and float64; any other encoding as float64 values of the double
// read. Out: one sample rate for all channels, float, double or PCM.
#include <sndfile.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "convert_support.h"
#include "formats.h"
#include "kq3/kq3.h"

namespace kq3convert {
namespace {

// Frames are read from and written to libsndfile this many bytes at a time, a piece that stays
// in the cache while it is split into channels or put together from them.
constexpr size_t kPieceBytes = 1024 * 1024;

// values as floats at out; the largest |float - value| of them and `largest` (NaN and
// infinities never count: their error is NaN, which a comparison never takes). Four values
// at a time in SSE2 registers where there are some: the compiler does not vectorise a running
// maximum of doubles by itself.
double ToFloats(const double* values, int64_t n, float* out, double largest) {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    __m128d low = _mm_set1_pd(largest), high = low;
    for (; i + 4 <= n; i += 4) {
        const __m128d v0 = _mm_loadu_pd(values + i), v1 = _mm_loadu_pd(values + i + 2);
        const __m128 f0 = _mm_cvtpd_ps(v0), f1 = _mm_cvtpd_ps(v1);
        const __m128d e0 = _mm_and_pd(_mm_sub_pd(_mm_cvtps_pd(f0), v0), magnitude);
        const __m128d e1 = _mm_and_pd(_mm_sub_pd(_mm_cvtps_pd(f1), v1), magnitude);
        // max(a, b) is a > b ? a : b, so a NaN error leaves the maximum as it is.
        low = _mm_max_pd(e0, low);
        high = _mm_max_pd(e1, high);
        _mm_storeu_ps(out + i, _mm_movelh_ps(f0, f1));
    }
    double lanes[4];
    _mm_storeu_pd(lanes, low);
    _mm_storeu_pd(lanes + 2, high);
    for (const double lane : lanes) largest = lane > largest ? lane : largest;
#endif
    for (; i < n; ++i) {
        out[i] = static_cast<float>(values[i]);
        const double error = std::fabs(static_cast<double>(out[i]) - values[i]);
        largest = error > largest ? error : largest;
    }
    return largest;
}

// Frames per piece for frames of `channels` samples of `size` bytes: at least one.
int64_t PieceFrames(int32_t channels, size_t size) {
    return std::max<int64_t>(1, static_cast<int64_t>(kPieceBytes / (size * channels)));
}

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
            floats_read_ = true;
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
        Fill(first, count);
        const size_t at = static_cast<size_t>(channel) * static_cast<size_t>(count);
        if (bits_ > 0) {
            // The counts times the scale: the same numbers as the loader makes of them.
            const double scale = meta_.channels[channel].scale;
            const int32_t* counts = ints_.data() + at;
            for (int64_t i = 0; i < count; ++i) dest[i] = static_cast<double>(counts[i]) * scale;
        } else if (floats_read_) {
            const float* values = floats_.data() + at;
            for (int64_t i = 0; i < count; ++i) dest[i] = static_cast<double>(values[i]);
        } else {
            std::memcpy(dest, doubles_.data() + at, static_cast<size_t>(count) * sizeof(double));
        }
    }
    // Float files give their floats as they are, which a .kq3 file stores as float32.
    bool GivesStored(int32_t channel) const override {
        return floats_read_ || ChannelSource::GivesStored(channel);
    }
    void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) override {
        Fill(first, count);
        if (floats_read_) {
            std::memcpy(dest,
                        floats_.data() + static_cast<size_t>(channel) * static_cast<size_t>(count),
                        static_cast<size_t>(count) * sizeof(float));
            return;
        }
        const int32_t* counts =
            ints_.data() + static_cast<size_t>(channel) * static_cast<size_t>(count);
        if (meta_.channels[channel].stored_type == KQ3_STORED_INT16) {
            auto* out = static_cast<int16_t*>(dest);
            for (int64_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(counts[i]);
        } else {
            std::memcpy(dest, counts, static_cast<size_t>(count) * sizeof(int32_t));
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

    // Holds frames [first, first + count) of every channel, channel after channel (the count
    // samples of channel c from c * count on), unless they are the block held already: PCM
    // as counts (ints_), float files as their floats (floats_), others as libsndfile's
    // double read (doubles_). The frames are read in pieces and each piece split into the
    // channels while it is in the cache.
    void Fill(int64_t first, int64_t count) {
        if (first == block_first_ && count == block_count_) return;
        block_first_ = block_count_ = -1;
        if (sf_seek(file_, first, SEEK_SET) != first)
            FailOn(path_, "cannot seek to frame " + std::to_string(first));
        const size_t size = static_cast<size_t>(count) * static_cast<size_t>(info_.channels);
        if (bits_ > 0) {
            ints_.resize(size);
            // Integer reads give every PCM depth left-justified in 32 bits.
            const int shift = 32 - bits_;
            ReadSplit(first, count, ints_.data(), sf_readf_int,
                      [shift](int32_t v) { return v >> shift; });
        } else if (floats_read_) {
            floats_.resize(size);
            ReadSplit(first, count, floats_.data(), sf_readf_float, [](float v) { return v; });
        } else {
            doubles_.resize(size);
            ReadSplit(first, count, doubles_.data(), sf_readf_double, [](double v) { return v; });
        }
        block_first_ = first, block_count_ = count;
    }

    template <typename T, typename Read, typename Take>
    void ReadSplit(int64_t first, int64_t count, T* out, Read read, Take take) {
        const int32_t channels = info_.channels;
        const int64_t piece = PieceFrames(channels, sizeof(T));
        std::vector<T>& frames = Piece<T>();
        frames.resize(static_cast<size_t>(piece) * static_cast<size_t>(channels));
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min(piece, count - done);
            const sf_count_t got = read(file_, frames.data(), n);
            if (got != n) {
                const char* reason =
                    sf_error(file_) != 0 ? sf_strerror(file_) : "the file ends early";
                FailOn(path_, "frames " + std::to_string(first + done + std::max<int64_t>(got, 0)) +
                                  " of " + std::to_string(info_.frames) +
                                  " cannot be read: " + reason);
            }
            for (int32_t c = 0; c < channels; ++c) {
                T* to = out + static_cast<size_t>(c) * static_cast<size_t>(count) + done;
                const T* from = frames.data() + c;
                for (int64_t i = 0; i < n; ++i) to[i] = take(from[i * channels]);
            }
            done += n;
        }
    }
    template <typename T>
    std::vector<T>& Piece() {
        if constexpr (std::is_same_v<T, int32_t>)
            return piece_ints_;
        else if constexpr (std::is_same_v<T, float>)
            return piece_floats_;
        else
            return piece_doubles_;
    }

    std::string path_;
    SF_INFO info_{};
    Owned<SNDFILE*, sf_close> file_;
    int bits_ = 0;
    // A float file is read as its floats: libsndfile's double read of one gives the same
    // numbers, widened, at the cost of a copy through its own buffer.
    bool floats_read_ = false;
    RecordingMeta meta_;
    std::vector<int32_t> ints_, piece_ints_;
    std::vector<float> floats_, piece_floats_;
    std::vector<double> doubles_, piece_doubles_;
    int64_t block_first_ = -1, block_count_ = -1;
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
        // No PEAK chunk in float files: it holds nothing a reader needs, costs a pass over every
        // sample, and its time stamp would make two conversions of one file differ.
        sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        int year, month, day, hour, minute, second;
        if (container_.broadcast && SplitDateTime(meta, year, month, day, hour, minute, second)) {
            SF_BROADCAST_INFO broadcast{};
            std::snprintf(broadcast.origination_date, sizeof broadcast.origination_date + 1,
                          "%04d-%02d-%02d", year, month, day);
            std::snprintf(broadcast.origination_time, sizeof broadcast.origination_time + 1,
                          "%02d:%02d:%02d", hour, minute, second);
            sf_command(file_, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
        }
        pending_ints_.assign(channels_, {});
        pending_floats_.assign(channels_, {});
        pending_doubles_.assign(channels_, {});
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
        // Converted as they arrive, so that only the file's samples wait for the other
        // channels, not the values.
        if (bits_ > 0) {
            ConvertPcm(values, count, pending_ints_[channel].Grow(count));
        } else if (subtype_ == SF_FORMAT_FLOAT) {
            largest_error_ =
                ToFloats(values, count, pending_floats_[channel].Grow(count), largest_error_);
        } else {
            std::copy(values, values + count, pending_doubles_[channel].Grow(count));
        }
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
    // A channel's samples that wait for the other channels: the first `count` of `samples`,
    // which only grows (so that its memory is not cleared again for every block).
    template <typename T>
    struct Waiting {
        std::vector<T> samples;
        size_t count = 0;

        size_t size() const { return count; }
        const T* data() const { return samples.data(); }
        // Places for n more samples.
        T* Grow(int64_t n) {
            const size_t more = static_cast<size_t>(n);
            if (samples.size() < count + more) samples.resize(count + more);
            count += more;
            return samples.data() + count - more;
        }
        // Drops the first n (or all).
        void Drop(int64_t n) {
            const size_t gone = std::min(count, static_cast<size_t>(n));
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(gone),
                      samples.begin() + static_cast<std::ptrdiff_t>(count), samples.begin());
            count -= gone;
        }
    };

    // values as PCM samples left-justified in 32 bits: round(value * 2^(bits-1)), ties to
    // even, clipped to the range (clipped_ counts them), the largest error noted.
    void ConvertPcm(const double* values, int64_t n, int32_t* out) {
        const double full = std::ldexp(1.0, bits_ - 1);
        const int shift = 32 - bits_;
        double largest = largest_error_;
        int64_t clipped = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double v = values[i];
            // Rounded as nearbyint rounds: adding and taking away 2^52 is exact below 2^52,
            // and anything larger (or not finite) is clipped below.
            const double q = v * full;
            const double shifted = std::copysign(0x1p52, q);
            double count = std::fabs(q) < 0x1p52 ? (q + shifted) - shifted : q;
            const bool low = !(count >= -full), high = count > full - 1;
            count = low ? -full : high ? full - 1 : count;
            clipped += low || high;
            const double error = std::fabs(count / full - v);
            // NaN and infinities never count
            largest = std::isfinite(v) && error > largest ? error : largest;
            out[i] =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(count)) << shift);
        }
        largest_error_ = largest;
        clipped_ += clipped;
    }

    // Writes the frames every channel has reached (a channel that has ended counts as
    // reaching the end, with zeros).
    void Flush(bool all) {
        if (bits_ > 0) {
            Flush(all, pending_ints_, frame_ints_, sf_writef_int);
        } else if (subtype_ == SF_FORMAT_FLOAT) {
            Flush(all, pending_floats_, frame_floats_, sf_writef_float);
        } else {
            Flush(all, pending_doubles_, frame_doubles_, sf_writef_double);
        }
    }

    template <typename Sample, typename Write>
    void Flush(bool all, std::vector<Waiting<Sample>>& pending, std::vector<Sample>& frame,
               Write write) {
        int64_t frames = all ? length_ - written_ : INT64_MAX;
        for (int32_t c = 0; c < channels_ && !all; ++c)
            if (!ended_[c])
                frames = std::min<int64_t>(frames, static_cast<int64_t>(pending[c].size()));
        if (frames == INT64_MAX) frames = length_ - written_;
        if (frames <= 0) return;
        // A piece of frames at a time, channel after channel into it: the channel's samples,
        // then zeros past its end; then the piece goes to libsndfile.
        const int64_t piece = PieceFrames(channels_, sizeof(Sample));
        frame.resize(static_cast<size_t>(piece) * static_cast<size_t>(channels_));
        for (int64_t at = 0; at < frames; at += piece) {
            const int64_t n = std::min(piece, frames - at);
            bool whole = channels_ <= 16;
            for (int32_t c = 0; c < channels_ && whole; ++c)
                whole = static_cast<int64_t>(pending[c].size()) - at >= n;
            if (whole) {
                // Frame after frame, each written whole: a few channels' samples are gathered
                // faster than scattered.
                const Sample* from[16];
                for (int32_t c = 0; c < channels_; ++c) from[c] = pending[c].data() + at;
                Sample* to = frame.data();
                for (int64_t i = 0; i < n; ++i, to += channels_)
                    for (int32_t c = 0; c < channels_; ++c) to[c] = from[c][i];
                if (write(file_, frame.data(), n) != n)
                    FailOn(output_, std::string("cannot write: ") + sf_strerror(file_));
                continue;
            }
            for (int32_t c = 0; c < channels_; ++c) {
                const int64_t have =
                    std::clamp<int64_t>(static_cast<int64_t>(pending[c].size()) - at, 0, n);
                const Sample* from = pending[c].data() + at;
                Sample* to = frame.data() + c;
                for (int64_t i = 0; i < have; ++i) to[i * channels_] = from[i];
                for (int64_t i = have; i < n; ++i) to[i * channels_] = Sample{};
            }
            if (write(file_, frame.data(), n) != n)
                FailOn(output_, std::string("cannot write: ") + sf_strerror(file_));
        }
        for (auto& p : pending) p.Drop(frames);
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
    // Each channel's samples, converted, that wait for the other channels.
    std::vector<Waiting<int32_t>> pending_ints_;
    std::vector<Waiting<float>> pending_floats_;
    std::vector<Waiting<double>> pending_doubles_;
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
