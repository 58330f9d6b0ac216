// EDF and BDF (and their + variants) through EDFlib.
//
// In: each signal a channel; label -> name, physical dimension -> unit, the signal's own
// samples per data record -> its dt; digital samples stored as int16 (EDF) or int32 (BDF)
// with value = digital * scale + offset, scale and offset taken from the signal's physical
// and digital ranges as EDFlib takes them. Annotations are counted and left out.
// Out: EDF+ (int16 samples) or BDF+ (24-bit); integer channels whose raw values fit keep
// them as digital values, every other channel is quantised to the file's digital range.
#include <edflib.h>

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

// Turns an EDFlib result code into the text that follows the path in a failure. When reading,
// EDFlib leaves the code in the header's filetype; when writing, the negative return value is the
// code.
std::string EdfOpenError(int code) {
    switch (code) {
        case EDFLIB_MALLOC_ERROR:
            return "out of memory";
        case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY:
            return "cannot open the file";
        case EDFLIB_FILE_CONTAINS_FORMAT_ERRORS:
            return "not an EDF or BDF file, or its header is damaged";
        case EDFLIB_MAXFILES_REACHED:
            return "too many EDF files open";
        case EDFLIB_FILE_READ_ERROR:
            return "read failed";
        case EDFLIB_FILE_ALREADY_OPENED:
            return "the file is open already";
        case EDFLIB_FILETYPE_ERROR:
            return "not an EDF or BDF file";
        case EDFLIB_FILE_WRITE_ERROR:
            return "write failed";
        case EDFLIB_NUMBER_OF_SIGNALS_INVALID:
            return "the number of signals is not valid";
        case EDFLIB_FILE_IS_DISCONTINUOUS:
            return "a discontinuous EDF+D/BDF+D file: its records are not contiguous in time";
        case EDFLIB_INVALID_READ_ANNOTS_VALUE:
            return "internal failure";
        default:
            return "EDFlib error " + std::to_string(code);
    }
}

// Owned takes the value 0 as no handle, but 0 is EDFlib's first real handle. The owner therefore
// stores handle + 1 and this call takes the 1 off again: stored 1 closes handle 0.
int CloseEdf(int handle_plus_one) {
    return edfclose_file(handle_plus_one - 1);
}

// EDF's header fields have a fixed width and are filled up with spaces. Only trailing ones go; a
// field of nothing but spaces becomes an empty text.
std::string Trimmed(const char* text) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Reads one open file through EDFlib. The constructor turns the header into meta_ once; afterwards
// the read calls only move the library's position per signal and share the buffer ints_, so two
// reads on one object must not overlap.
class EdfSource : public ChannelSource {
  public:
    explicit EdfSource(const std::string& path) : path_(path) {
        if (edfopen_file_readonly(path.c_str(), &header_, EDFLIB_READ_ALL_ANNOTATIONS) != 0)
            FailOn(path, EdfOpenError(header_.filetype));
        handle_ = header_.handle;
        // Handed to the owner before the checks below, each of which can fail: from here on the
        // file is closed even when the constructor does not complete.
        handle_plus_one_ = handle_ + 1;
        bool bdf =
            header_.filetype == EDFLIB_FILETYPE_BDF || header_.filetype == EDFLIB_FILETYPE_BDFPLUS;
        if (header_.edfsignals > KQ3_MAX_CHANNELS) FailOn(path, "too many signals");
        for (int s = 0; s < header_.edfsignals; ++s) {
            const edf_param_struct& p = header_.signalparam[s];
            ChannelMeta channel;
            channel.name = Trimmed(p.label);
            channel.unit = Trimmed(p.physdimension);
            // Checked before the division below, which needs a sample count and a duration above
            // zero.
            if (p.smp_in_datarecord <= 0 || header_.datarecord_duration <= 0)
                FailOn(path, "signal \"" + channel.name + "\" has no samples per data record");
            // EDFlib gives the record's duration in units of 100 ns, and EDFLIB_TIME_DIMENSION is
            // the number of them in a second. A record of 1 s with 256 samples gives 1 / 256 =
            // 0.00390625 s. The cast keeps a duration of less than a second from becoming 0 in an
            // integer division.
            channel.dt = static_cast<double>(header_.datarecord_duration) / EDFLIB_TIME_DIMENSION /
                         p.smp_in_datarecord;
            if (p.smp_in_file < 0 || p.smp_in_file > INT32_MAX)
                FailOn(path, "signal \"" + channel.name +
                                 "\" has more samples than a .kq3 channel holds");
            channel.points = p.smp_in_file;
            // BDF samples have 24 bits, so they need the 32-bit type; EDF's 16 bits fit int16
            // exactly.
            channel.stored_type = bdf ? KQ3_STORED_INT32 : KQ3_STORED_INT16;
            // EDFlib's mapping: physical = bitvalue * (offset + digital).
            double bitvalue = (p.phys_max - p.phys_min) / (p.dig_max - p.dig_min);
            // For -100 to 100 over -32768 to 32767, bitvalue is 200 / 65535, about 0.00305, and
            // offset is 32767.5 - 32767 = 0.5. Digital 32767 then maps to 100 and -32768 to -100.
            double offset = p.phys_max / bitvalue - p.dig_max;
            // Equal digital limits divide by zero and give an infinite or NaN bitvalue; equal
            // physical limits give a bitvalue of 0, which would map every sample to one value.
            if (!std::isfinite(bitvalue) || bitvalue == 0.0 || !std::isfinite(offset))
                FailOn(path,
                       "signal \"" + channel.name + "\" has no usable physical or digital range");
            channel.scale = bitvalue;
            // EDFlib adds its offset before multiplying, the channel adds its own afterwards: b *
            // (o + d) = d * b + b * o, so the offset is scaled once here.
            channel.offset = bitvalue * offset;
            meta_.channels.push_back(channel);
        }
        if (!MakeDateTime(header_.startdate_year, header_.startdate_month, header_.startdate_day,
                          header_.starttime_hour, header_.starttime_minute,
                          header_.starttime_second, meta_)) {
            notes_.push_back(
                "the start date and time are not a real date: the file's own time is used");
            DateTimeOfFile(path, meta_);
        }
        if (header_.annotations_in_file > 0)
            notes_.push_back(std::to_string(header_.annotations_in_file) +
                             " annotations left out (.kq3 has no place for them)");
        if (header_.starttime_subsecond != 0)
            notes_.push_back("the fraction of a second of the start time left out");
    }
    const RecordingMeta& meta() const override { return meta_; }
    // A data record holds a stretch of each signal in turn, so reading the channels side by side
    // follows the order of the file.
    bool interleaved() const override { return true; }
    void ReadValues(int32_t channel, int64_t first, int64_t count, double* dest) override {
        // The file's own digital values times the scale plus the offset, as the loader
        // computes them from the stored samples.
        ints_.resize(static_cast<size_t>(count));
        ReadDigital(channel, first, count);
        const ChannelMeta& c = meta_.channels[channel];
        for (int64_t i = 0; i < count; ++i) dest[i] = ints_[i] * c.scale + c.offset;
    }
    // Hands over the digital values unscaled, in the type the constructor announced: narrowed one
    // by one for EDF, copied as they are for BDF, where ints_ already has the stored type.
    void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) override {
        ints_.resize(static_cast<size_t>(count));
        ReadDigital(channel, first, count);
        if (meta_.channels[channel].stored_type == KQ3_STORED_INT16) {
            auto* out = static_cast<int16_t*>(dest);
            for (int64_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(ints_[i]);
        } else {
            std::memcpy(dest, ints_.data(), static_cast<size_t>(count) * sizeof(int32_t));
        }
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    // Fills the start of ints_ with count samples of one signal, counted from first within that
    // signal. The caller must have sized ints_ to at least count.
    void ReadDigital(int32_t channel, int64_t first, int64_t count) {
        if (edfseek(handle_, channel, first, EDFSEEK_SET) != first)
            FailOn(path_, "cannot seek in signal \"" + meta_.channels[channel].name + "\"");
        for (int64_t done = 0; done < count;) {
            // EDFlib takes the count as an int, so long reads go in pieces of at most 1048576
            // samples. The library moves the signal's position on by itself, so one seek before
            // the loop is enough.
            int piece = static_cast<int>(std::min<int64_t>(count - done, 1 << 20));
            int got = edfread_digital_samples(handle_, channel, piece, ints_.data() + done);
            // A short count and a negative error both differ from piece and end the read, so no
            // caller sees a partly filled buffer.
            if (got != piece)
                FailOn(path_, "signal \"" + meta_.channels[channel].name + "\": samples from " +
                                  std::to_string(first + done) +
                                  " cannot be read (the file is cut short or damaged)");
            done += piece;
        }
    }

    std::string path_;
    edf_hdr_struct header_{};
    // EDFlib's handles count from 0: kept as handle + 1, so that 0 means none.
    Owned<int, CloseEdf> handle_plus_one_;
    int handle_ = -1;
    RecordingMeta meta_;
    std::vector<int32_t> ints_;
    std::vector<std::string> notes_;
};

// The physical limits are written as text of at most 8 characters. They are chosen as
// binary fractions (a multiple of 2^-k) whose decimal form fits, so that the text holds them
// exactly whatever digits a writer prints: value rounded outward (down for a minimum, up for
// a maximum: direction -1 or 1) or to the nearest (direction 0), as finely as fits.
bool EdfNumber(double value, int direction, double& written) {
    if (!std::isfinite(value)) return false;
    // Goes from the finest step, 2^-24, to the coarsest, 2^30, and stops at the first text that
    // fits. For 0.1 rounded up, the steps down to 1/128 need more than 8 characters; at 1/64, 6.4
    // becomes 7 and 7/64 = 0.109375 has exactly 8.
    for (int k = 24; k >= -30; --k) {
        double step = std::ldexp(1.0, -k);
        double units = value / step;
        units = direction > 0   ? std::ceil(units)
                : direction < 0 ? std::floor(units)
                                : std::nearbyint(units);
        double candidate = units * step;
        // Large enough for the longest double: up to 309 digits before the point, a sign, the
        // point and 24 decimals.
        char text[512];
        // A multiple of 2^-k has at most k decimals, so k of them print it without rounding. For
        // negative k the candidate is a whole number and needs none.
        std::snprintf(text, sizeof text, "%.*f", std::max(k, 0), candidate);
        std::string digits = text;
        // Zeros are taken off only behind a decimal point; in a whole number such as 1200 they
        // count.
        if (digits.find('.') != std::string::npos) {
            while (digits.back() == '0') digits.pop_back();
            if (digits.back() == '.') digits.pop_back();
        }
        if (digits.size() <= 8) {
            // Turns a negative zero into a plain one, so that no limit is written as "-0".
            written = candidate == 0.0 ? 0.0 : candidate;
            return true;
        }
    }
    return false;
}

// Writes one file in the order Begin, then WriteValues or WriteStored with EndChannel for the
// channels in any interleaving, then Finish. Samples wait in each signal's queue until Flush can
// build a whole data record from all of them. Abort, also run by the destructor, closes a file
// that Finish has not closed.
class EdfSink : public ChannelSink {
  public:
    EdfSink(const std::string& path, const std::string& output, bool bdf)
        : path_(path), output_(output), bdf_(bdf) {
        dig_min_ = bdf ? -8388608 : -32768;
        dig_max_ = bdf ? 8388607 : 32767;
    }
    ~EdfSink() override { Abort(); }
    bool channel_major() const override { return false; }
    // Begin chooses the limits from the channels' raw_min, raw_max, value_min and value_max, since
    // the header's ranges are set before the first sample is written.
    bool needs_ranges() const override { return true; }
    // The answer comes from Begin's decision, so it can be asked only after Begin.
    bool TakesStored(int32_t channel) const override { return signals_[channel].keeps_digital; }

    void Begin(const RecordingMeta& meta) override {
        int32_t count = static_cast<int32_t>(meta.channels.size());
        if (count == 0 || count > EDFLIB_MAXSIGNALS)
            FailOn(output_,
                   "an EDF file holds 1 to " + std::to_string(EDFLIB_MAXSIGNALS) + " signals");
        // Done before the file is opened, so intervals that share no record length fail without
        // creating it. The call also fills stored_types_, which WriteStored needs.
        int record_units = RecordDuration(meta);  // in units of 10 microseconds
        double record_seconds = record_units * 1e-5;
        handle_ = edfopen_file_writeonly(
            path_.c_str(), bdf_ ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, count);
        if (handle_ < 0) FailOn(output_, "cannot write: " + EdfOpenError(handle_));
        if (edf_set_datarecord_duration(handle_, record_units) != 0)
            FailOn(output_, "data record duration refused");
        signals_.resize(count);
        for (int32_t c = 0; c < count; ++c) {
            const ChannelMeta& channel = meta.channels[c];
            Signal& s = signals_[c];
            s.name = channel.name;
            // A record of 1 s and a dt of 0.001 give 1000. RecordDuration accepted only durations
            // where this quotient is whole but for rounding noise, which lround removes.
            s.per_record = static_cast<int>(std::lround(record_seconds / channel.dt));
            s.points = channel.points;
            s.dig_min = dig_min_, s.dig_max = dig_max_;
            double low, high;
            // Depends on the values, not on the type's width: an int32 channel running from -20000
            // to 30000 keeps its values in EDF, while one reaching 40000 is quantised there and
            // kept in BDF.
            s.keeps_digital = IsIntegerStored(channel.stored_type) && channel.raw_min >= dig_min_ &&
                              channel.raw_max <= dig_max_;
            if (s.keeps_digital) {
                ExactLimits(channel, s);
                // Where no limits of 8 characters map exactly, the written ones shift values:
                // say by how much.
                double bitvalue = (s.phys_max - s.phys_min) / (s.dig_max - s.dig_min);
                double off = s.phys_max / bitvalue - s.dig_max;
                double shift = 0.0;
                // Both mappings are straight lines in raw, so their difference is largest at one
                // end of the raw range; testing the two ends is enough.
                for (int64_t raw : {channel.raw_min, channel.raw_max})
                    shift = std::max(shift, std::fabs(bitvalue * (off + raw) -
                                                      (raw * channel.scale + channel.offset)));
                notes_.push_back(
                    "channel \"" + channel.name + "\": digital values kept" +
                    (shift == 0.0
                         ? std::string(", and their physical values")
                         : "; the physical limits as 8-character text move values by at most " +
                               NumberText(shift)));
            } else {
                low = channel.value_min, high = channel.value_max;
                // A constant channel would have a range of zero width and no usable step size. A
                // constant 5 gets the range 4 to 6.
                if (low == high) low -= 1.0, high += 1.0;
                // Rounded outward, so the written range encloses every finite value and the limits
                // in WriteValues do not cut off real data.
                if (!EdfNumber(low, -1, s.phys_min) || !EdfNumber(high, 1, s.phys_max))
                    FailOn(output_, "channel \"" + channel.name + "\": its range " +
                                        NumberText(low) + " to " + NumberText(high) +
                                        " does not fit the 8 characters EDF gives it");
                if (s.phys_min == s.phys_max) s.phys_max = s.phys_min + 1.0;
            }
            s.bitvalue = (s.phys_max - s.phys_min) / (s.dig_max - s.dig_min);
            s.offset = s.phys_max / s.bitvalue - s.dig_max;
            // The header gives a label 16 bytes and a unit 8; CutText keeps a multi-byte character
            // from being cut in half.
            std::string label = CutText(channel.name, 16), unit = CutText(channel.unit, 8);
            if (label != channel.name)
                notes_.push_back("label \"" + channel.name + "\" cut to \"" + label + "\"");
            if (unit != channel.unit)
                notes_.push_back("unit \"" + channel.unit + "\" cut to \"" + unit + "\"");
            // EDFlib takes the samples per data record here, not hertz; the two agree only for
            // records of one second.
            if (edf_set_samplefrequency(handle_, c, s.per_record) != 0 ||
                edf_set_physical_maximum(handle_, c, s.phys_max) != 0 ||
                edf_set_physical_minimum(handle_, c, s.phys_min) != 0 ||
                edf_set_digital_maximum(handle_, c, s.dig_max) != 0 ||
                edf_set_digital_minimum(handle_, c, s.dig_min) != 0 ||
                edf_set_label(handle_, c, label.c_str()) != 0 ||
                edf_set_physical_dimension(handle_, c, unit.c_str()) != 0) {
                FailOn(output_,
                       "EDFlib refused the parameters of channel \"" + channel.name + "\"");
            }
            // Rounded up, so that the longest channel fits: 1050 points at 100 per record need 11
            // records. Flush writes exactly this many.
            records_ =
                std::max<int64_t>(records_, (channel.points + s.per_record - 1) / s.per_record);
        }
        int year, month, day, hour, minute, second;
        if (SplitDateTime(meta, year, month, day, hour, minute, second)) {
            // EDF's start date has a two-digit year that stands for 1985 to 2084. Only the date is
            // replaced; the time of day is kept.
            if (year < 1985 || year > 2084) {
                notes_.push_back("start year " + std::to_string(year) +
                                 " is outside EDF's 1985 to 2084: 1985-01-01 written");
                year = 1985, month = 1, day = 1;
            }
            edf_set_startdatetime(handle_, year, month, day, hour, minute, second);
        }
        if (meta.trigger_point != 1)
            notes_.push_back("trigger point " + std::to_string(meta.trigger_point) +
                             " left out (EDF has no place for it)");
        // A separate loop, as records_ is final only after all channels have been seen. With 11
        // records of 10 samples, a channel of 105 points gets 5 more.
        for (Signal& s : signals_)
            if (s.points < records_ * s.per_record)
                notes_.push_back("channel \"" + s.name + "\" padded with " +
                                 std::to_string(records_ * s.per_record - s.points) +
                                 " samples to whole data records");
    }
    void WriteValues(int32_t channel, const double* values, int64_t count) override {
        Signal& s = signals_[channel];
        for (int64_t i = 0; i < count; ++i) {
            double v = values[i];
            // The inverse of EDFlib's mapping. For a 16-bit range of -1 to 1 the offset is 0.5: 1
            // becomes 32767.5 - 0.5 = 32767, and -1 becomes -32768.
            double digital = std::nearbyint(v / s.bitvalue - s.offset);
            // Written as a negation so that NaN, for which every comparison is false, also lands
            // on the lower limit and the cast to int below stays defined. Infinities end at the
            // limit of their sign.
            if (!(digital >= s.dig_min)) digital = s.dig_min;
            if (digital > s.dig_max) digital = s.dig_max;
            // Measured after the limits are applied, so the reported error includes what they cut
            // off. NaN and infinities have no meaningful error and are left out.
            if (std::isfinite(v)) {
                double error = std::fabs(s.bitvalue * (s.offset + digital) - v);
                s.largest_error = std::max(s.largest_error, error);
            }
            s.pending.push_back(static_cast<int>(digital));
        }
        Flush(false);
    }
    // Takes samples in the channel's own stored type and queues them unscaled. No limits are
    // applied: Begin let only channels whose raw range fits keep their digital values.
    void WriteStored(int32_t channel, const void* samples, int64_t count) override {
        Signal& s = signals_[channel];
        bool int16 = stored_types_[channel] == KQ3_STORED_INT16;
        for (int64_t i = 0; i < count; ++i)
            s.pending.push_back(int16 ? static_cast<const int16_t*>(samples)[i]
                                      : static_cast<const int32_t*>(samples)[i]);
        Flush(false);
    }
    // Lets Flush go on without this channel, which is padded from here on; otherwise a short
    // channel would hold up the records of the longer ones.
    void EndChannel(int32_t channel) override {
        signals_[channel].ended = true;
        Flush(false);
    }
    void Finish() override {
        Flush(true);
        int handle = handle_;
        // Cleared before the close, so that a failing close is not followed by a second one from
        // Abort.
        handle_ = -1;
        if (edfclose_file(handle) != 0) FailOn(output_, "cannot complete the file");
        // Comes after the close, because it reads the finished file back, and before the notes
        // below, because it adds to the errors they report.
        AddHeaderShift();
        // Stays at -1 when no channel was quantised, so an error of exactly 0 is still reported
        // but a file of kept channels gets no such note.
        double largest = -1.0;
        for (const Signal& s : signals_) {
            if (s.keeps_digital) continue;
            notes_.push_back("channel \"" + s.name + "\" quantised to " + (bdf_ ? "24" : "16") +
                             " bits: largest error " + NumberText(s.largest_error));
            largest = std::max(largest, s.largest_error);
        }
        if (largest >= 0.0) notes_.push_back("largest quantisation error " + NumberText(largest));
    }
    void Abort() noexcept override {
        if (handle_ >= 0) edfclose_file(handle_);
        handle_ = -1;
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    struct Signal {
        std::string name;
        int per_record = 1;
        int dig_min = 0, dig_max = 0;
        int64_t points = 0;
        bool keeps_digital = false, ended = false;
        double phys_min = 0, phys_max = 0, bitvalue = 1, offset = 0, largest_error = 0;
        // Digital samples in order of arrival. The first used of them are already in the file;
        // Flush removes them in bulk.
        std::vector<int> pending;
        size_t used = 0;
    };

    // The limits as EDFlib wrote them may differ from those asked for in the last digit; the
    // difference moves each value by at most its amount at the digital limits, which is added
    // to the errors reported.
    void AddHeaderShift() {
        edf_hdr_struct header{};
        if (edfopen_file_readonly(path_.c_str(), &header, EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0)
            FailOn(output_, "EDFlib cannot read the file back: " + EdfOpenError(header.filetype));
        for (size_t c = 0; c < signals_.size() && static_cast<int>(c) < header.edfsignals; ++c) {
            Signal& s = signals_[c];
            const edf_param_struct& p = header.signalparam[c];
            double bitvalue = (p.phys_max - p.phys_min) / (p.dig_max - p.dig_min);
            double offset = p.phys_max / bitvalue - p.dig_max;
            double shift = 0.0;
            // Two straight lines differ most at an end of the digital range, so the larger
            // difference at its two ends bounds the shift of every sample between them.
            for (int d : {s.dig_min, s.dig_max})
                shift = std::max(shift,
                                 std::fabs(bitvalue * (offset + d) - s.bitvalue * (s.offset + d)));
            s.largest_error += shift;
            if (s.keeps_digital && shift > 0.0)
                notes_.push_back("channel \"" + s.name +
                                 "\": the physical limits as written move values by " +
                                 NumberText(shift));
        }
        edfclose_file(header.handle);
    }

    // Digital limits around the channel's raw values whose physical values the 8 characters
    // hold exactly, so that the file maps every digital value as the channel did; else the
    // full digital range, its limits rounded to the nearest text.
    void ExactLimits(const ChannelMeta& channel, Signal& s) {
        // True only when the rounded number equals the physical value itself. With scale 0.1 and
        // offset 0, digital -10 gives -1 and passes, while -7 gives -0.7, which is no binary
        // fraction, and does not.
        auto exact = [&](int64_t digital, double& written) {
            double value = digital * channel.scale + channel.offset;
            return EdfNumber(value, 0, written) && written == value;
        };

        constexpr int64_t kTries = 1 << 16;
        bool low_found = false, high_found = false;
        // Searches outward, so that the raw values stay within the limits. With scale 0.1 and raw
        // values -7 to 12, this loop stops at -10 (physical -1) and the next at 15 (physical 1.5);
        // 2.5 / 25 is again 0.1.
        for (int64_t d = channel.raw_min; d >= dig_min_ && d > channel.raw_min - kTries; --d)
            if (exact(d, s.phys_min)) {
                s.dig_min = static_cast<int>(d);
                low_found = true;
                break;
            }
        // Starts above dig_min even when all raw values are equal, as equal digital limits would
        // divide by zero.
        for (int64_t d = std::max<int64_t>(channel.raw_max, s.dig_min + 1);
             d <= dig_max_ && d < channel.raw_max + kTries; ++d)
            if (exact(d, s.phys_max)) {
                s.dig_max = static_cast<int>(d);
                high_found = true;
                break;
            }
        if (low_found && high_found) return;
        // One exact limit alone does not keep the mapping, so both are replaced, along with
        // whatever the searches left in the physical limits.
        s.dig_min = dig_min_, s.dig_max = dig_max_;
        if (!EdfNumber(dig_min_ * channel.scale + channel.offset, 0, s.phys_min) ||
            !EdfNumber(dig_max_ * channel.scale + channel.offset, 0, s.phys_max))
            FailOn(output_, "channel \"" + channel.name +
                                "\": its range does not fit the 8 characters EDF gives it");
    }

    // A data record duration (in units of 10 us) that holds a whole number of samples of
    // every channel, of 0.001 to 60 s.
    int RecordDuration(const RecordingMeta& meta) {
        stored_types_.clear();
        for (const ChannelMeta& c : meta.channels) stored_types_.push_back(c.stored_type);
        // Of the durations that fit, the one that pads the channels least, then the first.
        static const int kCandidates[] = {100000, 10000,   1000,    100,    200000,
                                          500000, 1000000, 2000000, 6000000};
        int best = 0;
        int64_t best_padding = INT64_MAX;
        for (int units : kCandidates) {
            bool whole = true;
            int64_t record_bytes = 0, records = 0;
            std::vector<int64_t> per_record;
            for (const ChannelMeta& c : meta.channels) {
                double n = units * 1e-5 / c.dt;
                // The negated test also rejects a NaN. The tolerance is relative, because dt is
                // rarely an exact binary number: 1 / 0.001 may miss 1000 slightly and still counts
                // as whole. The upper bound keeps the count within an int.
                if (!(n >= 1.0) || std::fabs(n - std::nearbyint(n)) > 1e-6 * n || n > 1e7) {
                    whole = false;
                    break;
                }
                per_record.push_back(static_cast<int64_t>(std::nearbyint(n)));
                record_bytes += per_record.back() * (bdf_ ? 3 : 2);
                records = std::max(records, (c.points + per_record.back() - 1) / per_record.back());
            }
            // Keeps a single record to 10 MiB, counting 2 bytes per sample for EDF and 3 for BDF.
            if (!whole || record_bytes > 10 * 1024 * 1024) continue;
            int64_t padding = 0;
            for (size_t i = 0; i < per_record.size(); ++i)
                padding += records * per_record[i] - meta.channels[i].points;
            // Strictly less, so the earlier candidate wins a tie. For 1500 points at 0.001 s, 1 s
            // pads 500 samples and 0.1 s pads none; 0.01 s also pads none but comes later and is
            // not taken.
            if (padding < best_padding) best = units, best_padding = padding;
        }
        if (best > 0) return best;
        FailOn(output_,
               "the channels' sample intervals give no data record of 0.001 to 60 s that holds a "
               "whole "
               "number of samples of each; convert channels of one interval with --channels LIST");
    }

    // Writes every data record that all signals can fill (an ended signal is padded).
    void Flush(bool all) {
        while (written_ < records_) {
            // Nothing is taken from a queue until all of them can serve the record, since a record
            // cannot be left half written between calls.
            for (const Signal& s : signals_)
                if (!s.ended && !all &&
                    s.pending.size() - s.used < static_cast<size_t>(s.per_record))
                    return;
            // EDFlib expects one call per signal, in header order, for each data record; it tells
            // the signals apart by the order of the calls alone.
            for (size_t c = 0; c < signals_.size(); ++c) {
                Signal& s = signals_[c];
                // Filled with zeros first, so whatever the queue cannot supply becomes digital 0,
                // which need not be physical 0.
                record_.assign(static_cast<size_t>(s.per_record), 0);
                size_t take =
                    std::min(s.pending.size() - s.used, static_cast<size_t>(s.per_record));
                std::copy(s.pending.begin() + static_cast<long>(s.used),
                          s.pending.begin() + static_cast<long>(s.used + take), record_.begin());
                s.used += take;
                if (edfwrite_digital_samples(handle_, record_.data()) != 0)
                    FailOn(output_, "write failed");
            }
            ++written_;
            for (Signal& s : signals_)
                if (s.used > (1u << 20)) {
                    s.pending.erase(s.pending.begin(),
                                    s.pending.begin() + static_cast<long>(s.used));
                    s.used = 0;
                }
        }
    }

    // path_ is the file actually written and read back; output_ is the name that failures show.
    std::string path_, output_;
    bool bdf_;
    // The format's full digital range. A signal that keeps its digital values may have narrower
    // limits of its own.
    int dig_min_, dig_max_;
    int handle_ = -1;
    std::vector<Signal> signals_;
    std::vector<int32_t> stored_types_;
    std::vector<int> record_;
    // Begin sets records_, the number of data records the file will have; written_ counts up to it
    // in Flush.
    int64_t records_ = 0, written_ = 0;
    std::vector<std::string> notes_;
};

}  // namespace

std::unique_ptr<ChannelSource> OpenEdfSource(const std::string& path) {
    return std::make_unique<EdfSource>(path);
}

std::unique_ptr<ChannelSink> MakeEdfSink(const std::string& path, const std::string& output,
                                         bool bdf) {
    return std::make_unique<EdfSink>(path, output, bdf);
}

// Gives a phrase such as "a BDF+ file (32 signals)", or an empty text when EDFlib cannot open the
// file. It does not fail, so it can be tried on a file of unknown type.
std::string DescribeEdfFile(const std::string& path) {
    edf_hdr_struct header{};
    if (edfopen_file_readonly(path.c_str(), &header, EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0)
        return "";
    edfclose_file(header.handle);
    // In the order of EDFlib's file type codes, 0 to 3, which serve as the index.
    static const char* kTypes[] = {"EDF", "EDF+", "BDF", "BDF+"};
    const char* type =
        header.filetype >= 0 && header.filetype <= 3 ? kTypes[header.filetype] : "EDF";
    return std::string(type[0] == 'E' ? "an " : "a ") + type + " file (" +
           std::to_string(header.edfsignals) + " signals)";
}

}  // namespace kq3convert
