// MATLAB/Octave .mat files, v5 and v7.3, through matio.
//
// Out: one struct variable per channel, named by the channel made a valid identifier (a byte
// other than a letter, digit or "_" becomes "_"; a name not starting with a letter gets "ch_"
// in front; at most 63 characters; a repeated name gets "_2", "_3", ...), with the fields
// name (the channel's own name), unit, dt, values (a column of doubles) and, when asked, time;
// and a struct "recording" with date, time, recording_time and trigger_point.
// In: such files, and any real numeric vector variable (dt from an option).
#include <matio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert_support.h"
#include "formats.h"
#include "kq3/kq3.h"

namespace kq3convert {
namespace {

// Makes a valid name that is not yet in used, and records it there, so the result depends on the
// order of the calls. "2nd gain" becomes "ch_2nd_gain", and an empty name becomes "ch_". Each byte
// is replaced on its own, so a two-byte UTF-8 character gives two underscores.
std::string Identifier(const std::string& name, std::set<std::string>& used) {
    std::string id;
    for (char c : name)
        id += std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80
                  ? c
                  : '_';
    if (id.empty() || !std::isalpha(static_cast<unsigned char>(id[0])))
        id = std::string("ch_").append(id);
    id = id.substr(0, 63);
    std::string unique = id;
    for (int n = 2; used.count(unique) > 0; ++n) {
        std::string suffix = std::string("_").append(std::to_string(n));
        // The base is shortened to make room for the suffix, so the result stays within 63
        // characters: a repeated 63-character name keeps its first 61 and gets "_2", and from
        // "_10" on it keeps 60.
        unique = id.substr(0, 63 - suffix.size()) + suffix;
    }
    used.insert(unique);
    return unique;
}

// v5 holds text as UTF-8; v7.3 as 16-bit characters (those of the Basic Multilingual Plane,
// others become "?"), which is how MATLAB and Octave read char data from an HDF5 file.
matvar_t* TextVariable(const std::string& text, bool v73) {
    if (!v73) {
        // The length counts bytes, not characters, in line with the UTF-8 data type.
        size_t dims[2] = {1, text.size()};
        return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UTF8, 2, dims,
                             const_cast<char*>(text.data()), 0);
    }
    std::vector<uint16_t> units;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length of the sequence: 110 means 2 bytes, 1110
        // means 3, 11110 means 4. Anything else counts as 1, and a lone byte of 0x80 or more is
        // then marked invalid below.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // The mask keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3, 0x07 for
        // 4. For the bytes C2 B5 this gives 2, and the loop makes it 2 * 64 + 0x35 = 0xB5.
        uint32_t code = n == 1 ? c : c & (0x3F >> (n - 1));
        bool valid = i + n <= text.size() && !(n == 1 && c >= 0x80);
        for (size_t k = 1; valid && k < n; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        units.push_back(valid && code < 0x10000 ? static_cast<uint16_t>(code) : '?');
        // After a malformed sequence only one byte is skipped, so a valid character right behind
        // it is still decoded. A sequence cut off by the end of the text gives one "?" per byte.
        i += valid ? n : 1;
    }
    size_t dims[2] = {1, units.size()};
    // Without MAT_F_DONT_COPY_DATA matio copies the characters, so units may go out of scope on
    // return.
    return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT16, 2, dims, units.data(), 0);
}

// A 1 by 1 double. matio copies it, which makes passing the address of the parameter valid.
matvar_t* NumberVariable(double value) {
    size_t dims[2] = {1, 1};
    return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &value, 0);
}

// Writes one struct per channel, gathering a channel's samples in values_ until EndChannel turns
// them into a variable. Calls must follow the order Begin, then WriteValues and EndChannel for one
// channel at a time, then Finish. The file is created at path_, while error messages name output_.
class MatSink : public ChannelSink {
  public:
    MatSink(const std::string& path, const ConvertOptions& options)
        : path_(path),
          output_(options.output),
          v73_(options.mat_version == "7.3"),
          time_(options.time) {}
    ~MatSink() override { Abort(); }
    // There is a single sample buffer and WriteValues ignores the channel number, so blocks of two
    // channels must not be mixed.
    bool channel_major() const override { return true; }
    // Samples are taken only as doubles, which is why WriteStored below has nothing to do.
    bool TakesStored(int32_t) const override { return false; }
    void Begin(const RecordingMeta& meta) override {
        meta_ = meta;
        file_ = Mat_CreateVer(path_.c_str(), nullptr, v73_ ? MAT_FT_MAT73 : MAT_FT_MAT5);
        if (file_ == nullptr) FailOn(output_, "cannot write the MAT file");
        // "recording" is reserved from the start because the struct written below has that name; a
        // channel called "recording" becomes "recording_2".
        std::set<std::string> used{"recording"};
        for (const ChannelMeta& channel : meta.channels) {
            names_.push_back(Identifier(channel.name, used));
            if (names_.back() != channel.name)
                notes_.push_back("channel \"" + channel.name + "\" is variable " + names_.back());
        }
        int year, month, day, hour, minute, second;
        std::string iso;
        // When the date and time cannot be split, iso stays empty and recording_time is written as
        // an empty text, so the struct has the same four fields either way.
        if (SplitDateTime(meta, year, month, day, hour, minute, second)) {
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                          hour, minute, second);
            iso = text;
        }
        const char* fields[] = {"date", "time", "recording_time", "trigger_point"};
        size_t dims[2] = {1, 1};
        matvar_t* recording = Mat_VarCreateStruct("recording", 2, dims, fields, 4);
        // The struct takes over each field variable set into it, so freeing the struct in Write
        // frees the fields as well.
        Mat_VarSetStructFieldByName(recording, "date", 0, TextVariable(meta.date_text, v73_));
        Mat_VarSetStructFieldByName(recording, "time", 0, TextVariable(meta.time_text, v73_));
        Mat_VarSetStructFieldByName(recording, "recording_time", 0, TextVariable(iso, v73_));
        Mat_VarSetStructFieldByName(recording, "trigger_point", 0,
                                    NumberVariable(meta.trigger_point));
        Write(recording);
    }
    void WriteValues(int32_t, const double* values, int64_t count) override {
        values_.insert(values_.end(), values, values + count);
    }
    void WriteStored(int32_t, const void*, int64_t) override {}
    // Builds and writes the struct for channel c from the samples gathered since the last call.
    // names_ has the same order as meta_.channels, so c indexes both.
    void EndChannel(int32_t c) override {
        const ChannelMeta& channel = meta_.channels[c];
        std::vector<const char*> fields = {"name", "unit", "dt", "values"};
        if (time_) fields.push_back("time");
        size_t dims[2] = {1, 1};
        matvar_t* variable = Mat_VarCreateStruct(names_[c].c_str(), 2, dims, fields.data(),
                                                 static_cast<unsigned>(fields.size()));
        Mat_VarSetStructFieldByName(variable, "name", 0, TextVariable(channel.name, v73_));
        Mat_VarSetStructFieldByName(variable, "unit", 0, TextVariable(channel.unit, v73_));
        Mat_VarSetStructFieldByName(variable, "dt", 0, NumberVariable(channel.dt));
        size_t column[2] = {values_.size(), 1};
        // matio only borrows the samples here, which avoids a second copy of a long channel.
        // values_ must therefore stay unchanged until Write has returned.
        Mat_VarSetStructFieldByName(variable, "values", 0,
                                    Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, column,
                                                  values_.data(), MAT_F_DONT_COPY_DATA));
        // Declared outside the if because matio borrows this buffer too, and it has to live until
        // Write is done.
        std::vector<double> time;
        if (time_) {
            time.resize(values_.size());
            // Time is zero at the trigger point, which counts from 1. With trigger_point 101 and
            // dt 0.001 the first sample is at -0.1 s and the one with i = 100 at 0.
            for (size_t i = 0; i < time.size(); ++i)
                time[i] = (static_cast<double>(i) + 1.0 - meta_.trigger_point) * channel.dt;
            Mat_VarSetStructFieldByName(variable, "time", 0,
                                        Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2,
                                                      column, time.data(), MAT_F_DONT_COPY_DATA));
        }
        Write(variable);
        values_.clear();
        // clear() alone would keep the capacity; this asks for the memory back, so that a long
        // channel does not hold it while shorter ones follow.
        values_.shrink_to_fit();
    }
    void Finish() override {
        mat_t* file = file_;
        // Cleared before the close, so that the destructor's Abort does not close the same file
        // again when the close reports a failure.
        file_ = nullptr;
        if (Mat_Close(file) != 0) FailOn(output_, "cannot complete the MAT file");
    }
    void Abort() noexcept override {
        if (file_ != nullptr) Mat_Close(file_);
        file_ = nullptr;
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    // Writes and then frees the variable, so a caller must not touch it afterwards. The free comes
    // before the status check so that a failed write does not leak it.
    void Write(matvar_t* variable) {
        int status = Mat_VarWrite(file_, variable, MAT_COMPRESSION_NONE);
        Mat_VarFree(variable);
        if (status != 0)
            FailOn(output_,
                   "cannot write a variable (full disk, or too large for this MAT version)");
    }

    std::string path_, output_;
    bool v73_, time_;
    mat_t* file_ = nullptr;
    RecordingMeta meta_;
    std::vector<std::string> names_, notes_;
    std::vector<double> values_;
};

// A variable's real numeric data as doubles.
bool NumericValues(const matvar_t* v, std::vector<double>& out) {
    // Missing data is accepted only for an array of size zero. Complex values and arrays of more
    // than two dimensions are refused, as a channel is one row of real numbers.
    if (v == nullptr || v->isComplex || v->rank != 2 ||
        (v->data == nullptr && Mat_VarGetSize(const_cast<matvar_t*>(v)) != 0))
        return false;
    size_t n = v->dims[0] * v->dims[1];
    // Accepts a row or a column, such as 1 by 500 or 500 by 1, and refuses a 2 by 250 matrix. An
    // empty array passes and gives no values.
    if (n > 0 && v->dims[0] != 1 && v->dims[1] != 1) return false;
    out.resize(n);
    // The element type follows class_type, and a class not listed ends the call with false. By
    // then out has already been resized, so callers may use it only after true.
    for (size_t i = 0; i < n; ++i) {
        switch (v->class_type) {
            case MAT_C_DOUBLE:
                out[i] = static_cast<const double*>(v->data)[i];
                break;
            case MAT_C_SINGLE:
                out[i] = static_cast<const float*>(v->data)[i];
                break;
            case MAT_C_INT8:
                out[i] = static_cast<const int8_t*>(v->data)[i];
                break;
            case MAT_C_UINT8:
                out[i] = static_cast<const uint8_t*>(v->data)[i];
                break;
            case MAT_C_INT16:
                out[i] = static_cast<const int16_t*>(v->data)[i];
                break;
            case MAT_C_UINT16:
                out[i] = static_cast<const uint16_t*>(v->data)[i];
                break;
            case MAT_C_INT32:
                out[i] = static_cast<const int32_t*>(v->data)[i];
                break;
            case MAT_C_UINT32:
                out[i] = static_cast<const uint32_t*>(v->data)[i];
                break;
            case MAT_C_INT64:
                // A double holds integers exactly only up to 2^53; beyond that the value is
                // rounded, so 9007199254740993 becomes 9007199254740992.
                out[i] = static_cast<double>(static_cast<const int64_t*>(v->data)[i]);
                break;
            case MAT_C_UINT64:
                out[i] = static_cast<double>(static_cast<const uint64_t*>(v->data)[i]);
                break;
            default:
                return false;
        }
    }
    return true;
}

// Gives an empty string for a missing field or one that is not text, so callers can pass the
// result of a field lookup without checking it first.
std::string TextOf(matvar_t* v) {
    if (v == nullptr || v->class_type != MAT_C_CHAR || v->data == nullptr) return "";
    size_t n = v->dims[0] * v->dims[1];
    if (v->data_type == MAT_T_UTF8 || v->data_type == MAT_T_UINT8 || v->data_type == MAT_T_INT8)
        return std::string(static_cast<const char*>(v->data), std::min(n, v->nbytes));
    std::string text;  // 16-bit characters: keep those below 128
    if (v->data_type == MAT_T_UINT16 || v->data_type == MAT_T_UTF16)
        for (size_t i = 0; i < n && i * 2 < v->nbytes; ++i) {
            uint16_t c = static_cast<const uint16_t*>(v->data)[i];
            text += c < 128 ? static_cast<char>(c) : '?';
        }
    return text;
}

// matio reads a damaged file as far as it can, or not at all: it stops at a v5 element cut
// short as if the file ended there, and may fail badly on a damaged v7.3 (HDF5) file. So the
// file's structure is checked first: for v5 each element's tag must lie inside the file, and
// its size too; v7.3 goes through HDF5's own checks.
std::string MatDamage(const std::string& path) {
    // Returns an empty string when no damage was found, else a text for the user. For v5 only the
    // outermost elements are walked, not what is nested inside them.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string("cannot open the file: ") + std::strerror(errno);
    unsigned char header[128];
    size_t got = std::fread(header, 1, sizeof header, file);
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::string damage;
    if (got < sizeof header) {
        damage = "not a MAT file: shorter than a MAT header";
    } else if (size >= 520 && std::memcmp(header + 124, "\x00\x02", 2) == 0) {
        damage = Hdf5Damage(path);  // v7.3: an HDF5 file after a 512-byte header
    } else if (std::memcmp(header + 124, "\x00\x01IM", 4) == 0 ||
               std::memcmp(header + 124, "\x01\x00MI", 4) == 0) {
        // The two marks at byte 126 show the byte order: "IM" is little-endian, "MI" big-endian.
        // The tag words are put together from single bytes, so the host's own order plays no part.
        bool swap = header[126] == 'M';
        long offset = 128;
        while (damage.empty() && offset < size) {
            unsigned char tag[8];
            std::fseek(file, offset, SEEK_SET);
            if (offset + 8 > size || std::fread(tag, 1, 8, file) != 8) {
                damage = "cut short: an element's tag at byte " + std::to_string(offset) +
                         " is incomplete";
                break;
            }
            auto word = [&](int at) {
                uint32_t v = swap ? (uint32_t{tag[at]} << 24 | uint32_t{tag[at + 1]} << 16 |
                                     uint32_t{tag[at + 2]} << 8 | tag[at + 3])
                                  : (uint32_t{tag[at + 3]} << 24 | uint32_t{tag[at + 2]} << 16 |
                                     uint32_t{tag[at + 1]} << 8 | tag[at]);
                return v;
            };
            uint32_t type = word(0);
            if ((type >> 16) != 0) {  // a small element of at most 4 bytes, in the tag
                offset += 8;
                continue;
            }
            // The tag is known to lie inside the file here, so size - offset - 8 below cannot be
            // negative.
            long length = static_cast<long>(word(4));
            if (type == 0 || type > 18) {
                damage = "damaged: the element at byte " + std::to_string(offset) + " has type " +
                         std::to_string(type);
            } else if (length > size - offset - 8) {
                damage = "cut short: the element at byte " + std::to_string(offset) + " declares " +
                         std::to_string(length) + " bytes, the file holds " +
                         std::to_string(size - offset - 8) + " after its tag";
            }
            // Elements start on 8-byte boundaries, except compressed ones.
            offset += 8 + (type == 15 ? length : (length + 7) / 8 * 8);
        }
    }
    std::fclose(file);
    return damage;
}

// Reads every variable once in the constructor to learn names, sizes and dt, then drops the
// samples and reads them again in ReadValues. This keeps at most one channel's samples between
// calls, at the price of reading each variable twice.
class MatSource : public ChannelSource {
  public:
    MatSource(const std::string& path, const ConvertOptions& options) : path_(path) {
        // Has to come before Mat_Open, so that matio is not given a file in which damage was
        // found.
        std::string damage = MatDamage(path);
        if (!damage.empty()) FailOn(path, damage);
        file_ = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
        if (file_ == nullptr) FailOn(path, "not a MAT file matio reads");
        std::vector<std::string> names;
        // Collects the names first, without loading sample data; the variables are then read by
        // name in the loop below. The limit bounds the size of that list.
        while (matvar_t* info = Mat_VarReadNextInfo(file_)) {
            if (info->name != nullptr) names.push_back(info->name);
            Mat_VarFree(info);
            if (names.size() > 100000) FailOn(path, "too many variables");
        }
        // Sets a date and time first, which a "recording" struct may then replace.
        DateTimeOfFile(path, meta_);
        for (const std::string& name : names) {
            matvar_t* v = Mat_VarRead(file_, name.c_str());
            if (v == nullptr)
                FailOn(path,
                       "variable " + name + " cannot be read (the file is cut short or damaged)");
            // Only a struct of this name is taken as the recording's data; a numeric vector called
            // "recording" is converted as a channel.
            if (name == "recording" && v->class_type == MAT_C_STRUCT) {
                std::string date = TextOf(Mat_VarGetStructFieldByName(v, "date", 0));
                std::string time = TextOf(Mat_VarGetStructFieldByName(v, "time", 0));
                // The two texts are replaced together or not at all, so a date from the struct is
                // never paired with a time from elsewhere.
                if (!date.empty() && !time.empty()) meta_.date_text = date, meta_.time_text = time;
                std::vector<double> trigger;
                if (NumericValues(Mat_VarGetStructFieldByName(v, "trigger_point", 0), trigger) &&
                    trigger.size() == 1 && trigger[0] >= 1 && trigger[0] <= INT32_MAX)
                    meta_.trigger_point = static_cast<int32_t>(trigger[0]);
                Mat_VarFree(v);
                continue;
            }
            ChannelMeta channel;
            std::vector<double> values, dt;
            bool ok = false;
            // A struct with a "values" field is read as a channel with its own name, unit and dt.
            // Anything else is tried as a plain vector, and a struct without that field fails
            // there and is left out with a note.
            if (v->class_type == MAT_C_STRUCT &&
                Mat_VarGetStructFieldByName(v, "values", 0) != nullptr) {
                ok = NumericValues(Mat_VarGetStructFieldByName(v, "values", 0), values);
                channel.name = TextOf(Mat_VarGetStructFieldByName(v, "name", 0));
                channel.unit = TextOf(Mat_VarGetStructFieldByName(v, "unit", 0));
                if (NumericValues(Mat_VarGetStructFieldByName(v, "dt", 0), dt) && dt.size() == 1)
                    channel.dt = dt[0];
            } else {
                ok = NumericValues(v, values);
            }
            // Values and texts have been copied by now, so the variable can go before any of the
            // checks below.
            Mat_VarFree(v);
            if (!ok) {
                notes_.push_back("variable " + name + " is not a numeric vector: left out");
                continue;
            }
            if (channel.name.empty()) channel.name = name;
            // A plain vector leaves dt empty. Writing !(dt > 0) instead of dt <= 0 also catches
            // NaN, and isfinite catches infinity.
            if (dt.empty() || !(channel.dt > 0) || !std::isfinite(channel.dt)) {
                if (!options.dt)
                    FailOn(path, "variable " + name +
                                     " has no dt; give the sample interval with --dt SECONDS");
                channel.dt = *options.dt;
            }
            if (values.size() > INT32_MAX)
                FailOn(path, "variable " + name + " has more samples than a .kq3 channel holds");
            channel.points = static_cast<int64_t>(values.size());
            // Every numeric class was converted to double, so this is the stored type whatever the
            // variable held; ReadStored relies on it.
            channel.stored_type = KQ3_STORED_FLOAT64;
            meta_.channels.push_back(channel);
            // Pushed together with the channel, so variables_[c] is the MAT name of
            // meta_.channels[c] even when other variables were left out.
            variables_.push_back(name);
            if (meta_.channels.size() > KQ3_MAX_CHANNELS)
                FailOn(path, "more variables than a .kq3 file holds channels");
        }
        if (meta_.channels.empty()) FailOn(path, "no numeric vector to convert");
    }
    const RecordingMeta& meta() const override { return meta_; }
    // The range is not checked here: first and count must lie within the channel's points.
    void ReadValues(int32_t channel, int64_t first, int64_t count, double* dest) override {
        // A variable is read whole (matio cannot read part of a struct's field); the last one
        // read is kept for the following blocks.
        if (cached_ != channel) {
            matvar_t* v = Mat_VarRead(file_, variables_[channel].c_str());
            matvar_t* data = v != nullptr && v->class_type == MAT_C_STRUCT
                                 ? Mat_VarGetStructFieldByName(v, "values", 0)
                                 : v;
            // The size must match what the constructor found, because callers choose their ranges
            // by that count. The data is copied before v is freed, since the field belongs to v.
            bool ok = NumericValues(data, values_) &&
                      static_cast<int64_t>(values_.size()) == meta_.channels[channel].points;
            Mat_VarFree(v);
            if (!ok) FailOn(path_, "variable " + variables_[channel] + " cannot be read again");
            cached_ = channel;
        }
        std::copy(values_.begin() + first, values_.begin() + first + count, dest);
    }
    void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) override {
        // The stored type of each channel is float64, so stored samples and values are the same
        // and dest must have room for count doubles.
        ReadValues(channel, first, count, static_cast<double*>(dest));
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    std::string path_;
    // Mat_Close is bound to the handle, so the file needs no destructor here and is also closed
    // when the constructor is left by an exception.
    Owned<mat_t*, Mat_Close> file_;
    RecordingMeta meta_;
    std::vector<std::string> variables_, notes_;
    int32_t cached_ = -1;
    std::vector<double> values_;
};

}  // namespace

std::unique_ptr<ChannelSource> OpenMatSource(const std::string& path,
                                             const ConvertOptions& options) {
    return std::make_unique<MatSource>(path, options);
}

std::unique_ptr<ChannelSink> MakeMatSink(const std::string& path, const ConvertOptions& options) {
    return std::make_unique<MatSink>(path, options);
}

// Names the kind of MAT file, or returns an empty string for a file that cannot be opened, is
// shorter than 128 bytes or lacks the marks.
std::string DescribeMatFile(const std::string& path) {
    // By the header's own marks, not matio's open: matio takes almost any file for a v4 one.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "";
    unsigned char header[128];
    size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    // The text at the start must match as well as the version mark, so four chance bytes at
    // position 124 are not enough.
    if (got < sizeof header || std::memcmp(header, "MATLAB", 6) != 0) return "";
    if (std::memcmp(header + 124, "\x00\x02IM", 4) == 0) return "a MAT v7.3 file";
    if (std::memcmp(header + 124, "\x00\x01IM", 4) == 0 ||
        std::memcmp(header + 124, "\x01\x00MI", 4) == 0)
        return "a MAT v5 file";
    return "";
}

}  // namespace kq3convert
