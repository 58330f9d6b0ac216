// HDF5 through its C library.
//
// Out: one 1-D dataset per channel at the root, in channel order (the root tracks creation
// order), float64 values, or with keep_stored the stored type with "scale" and "offset"
// attributes; per dataset the attributes "name" (the channel's own name), "unit", "dt" and
// "stored_type"; at the root "date", "time" (as .kq3 holds them), "recording_time" (ISO 8601)
// and "trigger_point". A dataset is named by its channel, with "/" replaced by "_", an empty
// name or "." becoming "channel_N", and a repeated name getting "_2", "_3", ...
// In: every 1-D numeric dataset (also N x 1 and 1 x N), in creation order where tracked.
#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert_support.h"
#include "formats.h"
#include "kq3/kq3.h"

namespace kq3convert {
namespace {

// The innermost message of the HDF5 error stack, for the user's line.
std::string Hdf5Reason() {
    // Walking upward starts at the innermost error, so the first description found is the most
    // specific one and the later, more general ones are passed over. The callback returns 0 to
    // keep the walk going.
    std::string reason;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
            auto* text = static_cast<std::string*>(data);
            if (text->empty() && error->desc != nullptr) *text = error->desc;
            return 0;
        },
        &reason);
    // Empties the stack, so that the next failure does not report this one again.
    H5Eclear2(H5E_DEFAULT);
    return reason.empty() ? "HDF5 failed" : reason;
}

// The calls that changed their signatures after 1.10.
#if H5_VERSION_GE(1, 12, 0)
using LinkInfo = H5L_info2_t;
using ObjectInfo = H5O_info2_t;
// Both branches give functions that take the same arguments, so Visit and its callback are written
// once for either library version.
constexpr auto Iterate = H5Literate2;
constexpr auto InfoByName = H5Oget_info_by_name3;
#else
using LinkInfo = H5L_info_t;
using ObjectInfo = H5O_info_t;
constexpr auto Iterate = H5Literate;
constexpr auto InfoByName = H5Oget_info_by_name2;
#endif

// Turns off only HDF5's automatic printing. Errors still collect on the stack, where Hdf5Reason
// picks them up. Each entry point that touches a file calls this itself, since there is no common
// start-up.
void Quiet() {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// Handles closed by their own close call.
class Id {
  public:
    Id() = default;
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    // The source is set to -1 so that its destructor does not close the handle that has moved
    // here. Being noexcept, it lets a vector of Ids move them when it grows.
    Id(Id&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
    // Swaps, so the old handle goes to the right-hand side and is closed when that is destroyed.
    // Assigning a temporary, as in file_ = Id(), therefore closes the file at the end of that
    // statement.
    Id& operator=(Id&& other) noexcept {
        std::swap(id_, other.id_);
        std::swap(close_, other.close_);
        return *this;
    }
    ~Id() {
        if (id_ >= 0 && close_ != nullptr) close_(id_);
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

  private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// Decides which character set WriteText declares. The lead byte gives the length of a sequence and
// every byte after it must have the form 10xxxxxx. The bytes C3 A9 pass: C3 >> 5 is 6, so n is 2,
// and A9 & C0 is 80. A lone B0 fails, as no lead pattern fits it. Empty text passes.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Rejects an unknown lead byte and a sequence cut off by the end of the text, which also
        // keeps the loop below inside the string.
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Makes a new scalar attribute holding a variable-length string. The text goes through c_str(), so
// it ends at the first NUL. Returns false on failure and leaves the message to the caller.
bool WriteText(hid_t object, const char* name, const std::string& value) {
    Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), IsUtf8(value) ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
    Id space(H5Screate(H5S_SCALAR), H5Sclose);
    Id attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                 H5Aclose);
    // For variable-length strings HDF5 wants the address of a char pointer, not the characters
    // themselves, hence the local variable whose address is passed below.
    const char* text = value.c_str();
    return attribute.ok() && H5Awrite(attribute.get(), type.get(), &text) >= 0;
}

// T has to match memory_type in size and kind, because HDF5 reads value through a plain pointer.
// It then converts to file_type on the way to disk.
template <typename T>
bool WriteNumber(hid_t object, const char* name, hid_t file_type, hid_t memory_type, T value) {
    Id space(H5Screate(H5S_SCALAR), H5Sclose);
    Id attribute(H5Acreate2(object, name, file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                 H5Aclose);
    return attribute.ok() && H5Awrite(attribute.get(), memory_type, &value) >= 0;
}

// Returns false when the attribute is missing, is not a string, holds more or fewer than one
// element, or cannot be read, so callers can fall back to a default. Variable-length and
// fixed-length strings need different buffers and are read in separate branches.
bool ReadText(hid_t object, const char* name, std::string& value) {
    if (H5Aexists(object, name) <= 0) return false;
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    Id type(H5Aget_type(attribute.get()), H5Tclose);
    Id space(H5Aget_space(attribute.get()), H5Sclose);
    if (H5Tget_class(type.get()) != H5T_STRING || H5Sget_simple_extent_npoints(space.get()) != 1)
        return false;
    if (H5Tis_variable_str(type.get()) > 0) {
        Id memory(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(memory.get(), H5T_VARIABLE);
        // Takes over the attribute's character set, because HDF5 does not convert strings between
        // ASCII and UTF-8.
        H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
        char* text = nullptr;
        if (H5Aread(attribute.get(), memory.get(), &text) < 0 || text == nullptr) return false;
        value = text;
        // HDF5 allocated this string, so HDF5 has to free it, after the copy into value.
        H5free_memory(text);
        return true;
    }
    size_t size = H5Tget_size(type.get());
    // Bounds the buffer that a size taken from the file can ask for; a fixed string above 64 KiB
    // counts as unreadable.
    if (size == 0 || size > 65536) return false;
    std::vector<char> text(size + 1, '\0');
    Id memory(H5Tcopy(H5T_C_S1), H5Tclose);
    // One byte more than in the file: a fixed string may fill its whole width with no terminator,
    // and a four-byte "volt" needs five bytes to end in a NUL.
    H5Tset_size(memory.get(), size + 1);
    if (H5Aread(attribute.get(), memory.get(), text.data()) < 0) return false;
    value = text.data();
    return true;
}

// Accepts an integer or float of any width, as HDF5 converts it to double, and also an array of
// one element. A missing attribute, another type or another element count gives false and leaves
// value as it was, so the caller's default stands.
bool ReadNumber(hid_t object, const char* name, double& value) {
    if (H5Aexists(object, name) <= 0) return false;
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    Id type(H5Aget_type(attribute.get()), H5Tclose);
    Id space(H5Aget_space(attribute.get()), H5Sclose);
    H5T_class_t kind = H5Tget_class(type.get());
    if ((kind != H5T_INTEGER && kind != H5T_FLOAT) ||
        H5Sget_simple_extent_npoints(space.get()) != 1)
        return false;
    return H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, &value) >= 0;
}

const char* StoredName(int32_t stored_type) {
    kq3_stored_type type{};
    return kq3_stored_type_of(stored_type, &type) == KQ3_OK ? type.name : "float64";
}

// Little-endian types of fixed layout, so the file does not depend on the machine that writes it.
// MemoryTypeOf gives the native partner of each and the two must keep the same cases. The ids are
// HDF5's own predefined ones, so they are not wrapped in Id and must not be closed.
hid_t FileTypeOf(int32_t stored_type) {
    switch (stored_type) {
        case KQ3_STORED_INT16:
            return H5T_STD_I16LE;
        case KQ3_STORED_INT32:
            return H5T_STD_I32LE;
        case KQ3_STORED_FLOAT32:
            return H5T_IEEE_F32LE;
        default:
            return H5T_IEEE_F64LE;
    }
}

hid_t MemoryTypeOf(int32_t stored_type) {
    switch (stored_type) {
        case KQ3_STORED_INT16:
            return H5T_NATIVE_INT16;
        case KQ3_STORED_INT32:
            return H5T_NATIVE_INT32;
        case KQ3_STORED_FLOAT32:
            return H5T_NATIVE_FLOAT;
        default:
            return H5T_NATIVE_DOUBLE;
    }
}

// Writes count elements at first of a 1-D dataset, or reads them.
bool Transfer(hid_t dataset, hid_t memory_type, int64_t first, int64_t count, void* data,
              bool write) {
    Id file_space(H5Dget_space(dataset), H5Sclose);
    // Set up for a 1-D or N x 1 dataset, where samples run along the first dimension. With rank 1
    // HDF5 reads only the first entry of each array.
    hsize_t start[2] = {static_cast<hsize_t>(first), 0}, size[2] = {static_cast<hsize_t>(count), 1};
    int rank = H5Sget_simple_extent_ndims(file_space.get());
    if (rank == 2) {
        hsize_t dims[2];
        H5Sget_simple_extent_dims(file_space.get(), dims, nullptr);
        // In a 1 x N dataset the samples run along the second dimension. For first 100 and count
        // 50, start {100, 0} becomes {0, 100} and size {50, 1} becomes {1, 50}.
        if (dims[0] == 1) std::swap(start[0], start[1]), std::swap(size[0], size[1]);
    }
    if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, size, nullptr) < 0)
        return false;
    hsize_t memory_size = static_cast<hsize_t>(count);
    // The memory side is a plain run of count elements whatever the shape in the file, so callers
    // pass a flat buffer.
    Id memory_space(H5Screate_simple(1, &memory_size, nullptr), H5Sclose);
    return (write ? H5Dwrite(dataset, memory_type, memory_space.get(), file_space.get(),
                             H5P_DEFAULT, data)
                  : H5Dread(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                            data)) >= 0;
}

// Writes the file in three stages: Begin creates every dataset at full size with its attributes,
// WriteValues or WriteStored then fill them block by block, and Finish or Abort closes them.
// Nothing touches the disk before Begin.
class Hdf5Sink : public ChannelSink {
  public:
    Hdf5Sink(const std::string& path, const ConvertOptions& options)
        : path_(path), output_(options.output), keep_stored_(options.keep_stored) {}
    bool channel_major() const override { return false; }
    bool prefers_channel_major() const override { return true; }
    // Needs Begin to have run, since that fills stored_. Float64 channels answer false: their
    // stored samples are the values already, so WriteValues serves them.
    bool TakesStored(int32_t channel) const override {
        return keep_stored_ && stored_[channel] != KQ3_STORED_FLOAT64;
    }

    void Begin(const RecordingMeta& meta) override {
        Quiet();
        Id create(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
        // Tracking the order lets Hdf5Source list the channels as they were written. By name,
        // "ch10" would come before "ch2".
        H5Pset_link_creation_order(create.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
        // Replaces an existing file at path_. Messages name output_ instead, the path the user
        // gave.
        file_ = Id(H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, create.get(), H5P_DEFAULT), H5Fclose);
        if (!file_.ok()) FailOn(output_, "cannot write: " + Hdf5Reason());
        hid_t root = file_.get();
        int year, month, day, hour, minute, second;
        // Collects the result of all the attribute writes and is tested once after the loop. After
        // the first failure the && chains skip the remaining attributes.
        bool ok =
            WriteText(root, "date", meta.date_text) && WriteText(root, "time", meta.time_text) &&
            WriteNumber(root, "trigger_point", H5T_STD_I32LE, H5T_NATIVE_INT32, meta.trigger_point);
        if (SplitDateTime(meta, year, month, day, hour, minute, second)) {
            char iso[32];
            std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                          minute, second);
            ok = ok && WriteText(root, "recording_time", iso);
        }
        std::set<std::string> used;
        for (size_t c = 0; c < meta.channels.size(); ++c) {
            const ChannelMeta& channel = meta.channels[c];
            // Without keep_stored each channel becomes float64, whatever type it had in the
            // source.
            int32_t stored = keep_stored_ ? channel.stored_type : KQ3_STORED_FLOAT64;
            stored_.push_back(stored);
            std::string name = DatasetName(channel.name, c, used);
            // The dataset gets its final length here and is not extended later, so a channel
            // cannot take more than channel.points samples.
            hsize_t points = static_cast<hsize_t>(channel.points);
            Id space(H5Screate_simple(1, &points, nullptr), H5Sclose);
            Id dataset(H5Dcreate2(root, name.c_str(), FileTypeOf(stored), space.get(), H5P_DEFAULT,
                                  H5P_DEFAULT, H5P_DEFAULT),
                       H5Dclose);
            if (!dataset.ok())
                FailOn(output_, "cannot make dataset \"" + name + "\": " + Hdf5Reason());
            hid_t d = dataset.get();
            ok = ok && WriteText(d, "name", channel.name) && WriteText(d, "unit", channel.unit) &&
                 WriteNumber(d, "dt", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, channel.dt) &&
                 WriteText(d, "stored_type", StoredName(stored));
            // Integer datasets hold raw counts and need scale and offset to give values again. For
            // the float types neither attribute is written.
            if (IsIntegerStored(stored))
                ok = ok &&
                     WriteNumber(d, "scale", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, channel.scale) &&
                     WriteNumber(d, "offset", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, channel.offset);
            // The channel's own name is still in the "name" attribute, which AddDataset prefers
            // when reading back; the note tells the user where to find the channel.
            if (name != channel.name)
                renamed_.push_back("channel \"" + channel.name + "\" is dataset \"" + name + "\"");
            datasets_.push_back(std::move(dataset));
            written_.push_back(0);
        }
        if (!ok) FailOn(output_, "cannot write an attribute: " + Hdf5Reason());
    }
    void WriteValues(int32_t channel, const double* values, int64_t count) override {
        Put(channel, H5T_NATIVE_DOUBLE, values, count);
    }
    void WriteStored(int32_t channel, const void* samples, int64_t count) override {
        Put(channel, MemoryTypeOf(stored_[channel]), samples, count);
    }
    void Finish() override {
        // The datasets go first, because HDF5 keeps a file open while any object in it still has
        // an open handle.
        datasets_.clear();
        if (H5Fflush(file_.get(), H5F_SCOPE_GLOBAL) < 0)
            FailOn(output_, "cannot complete the file: " + Hdf5Reason());
        file_ = Id();
    }
    // Closes in the same order as Finish but without the flush and without reporting errors, as it
    // must not throw. It does not remove the file from the disk.
    void Abort() noexcept override {
        datasets_.clear();
        file_ = Id();
    }
    std::vector<std::string> notes() const override { return renamed_; }

  private:
    static std::string DatasetName(const std::string& channel, size_t index,
                                   std::set<std::string>& used) {
        std::string name = channel;
        std::replace(name.begin(), name.end(), '/', '_');
        // index counts from 0 and the name from 1, so an unnamed third channel becomes
        // "channel_3".
        if (name.empty() || name == ".") name = "channel_" + std::to_string(index + 1);
        std::string unique = name;
        // Tests each candidate against all the names given so far, including those made here.
        // Channels "a", "a" and "a_2" become "a", "a_2" and "a_2_2". Names that differ only in "/"
        // and "_" also meet here: "x/y" and "x_y" become "x_y" and "x_y_2".
        for (int n = 2; used.count(unique) > 0; ++n) unique = name + "_" + std::to_string(n);
        used.insert(unique);
        return unique;
    }
    // Appends at the channel's own position, so the blocks of one channel must come in sample
    // order while channels may alternate freely. The position moves on only after a successful
    // write.
    void Put(int32_t channel, hid_t memory_type, const void* data, int64_t count) {
        if (count == 0) return;
        if (!Transfer(datasets_[channel].get(), memory_type, written_[channel], count,
                      const_cast<void*>(data), true))
            FailOn(output_, "write failed: " + Hdf5Reason());
        written_[channel] += count;
    }

    std::string path_, output_;
    bool keep_stored_;
    // Declared before datasets_, so that it is destroyed after them and the file closes last.
    Id file_;
    // This vector, stored_ and written_ each have one entry per channel, in the order of
    // meta.channels.
    std::vector<Id> datasets_;
    std::vector<int32_t> stored_;
    std::vector<int64_t> written_;
    std::vector<std::string> renamed_;
};

// The constructor does all the finding and checking: it walks the file, keeps each usable dataset
// open and fills meta_. Reads afterwards only pick a range from an open dataset.
class Hdf5Source : public ChannelSource {
  public:
    Hdf5Source(const std::string& path, const ConvertOptions& options) : path_(path) {
        Quiet();
        // Negative when the file is missing or unreadable, zero when it is something else; both
        // end here.
        if (H5Fis_hdf5(path.c_str()) <= 0) {
            H5Eclear2(H5E_DEFAULT);
            FailOn(path, "not an HDF5 file");
        }
        file_ = Id(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        if (!file_.ok()) FailOn(path, "cannot open the HDF5 file: " + Hdf5Reason());
        Visit(file_.get(), "", options);
        std::string date, time;
        // Date and time are taken as a pair. If either is missing, both come from DateTimeOfFile,
        // so the two sources are not mixed.
        if (ReadText(file_.get(), "date", date) && ReadText(file_.get(), "time", time)) {
            meta_.date_text = date, meta_.time_text = time;
        } else {
            DateTimeOfFile(path, meta_);
        }
        double trigger = 1;
        // The range test comes before the cast, which would be undefined for a double outside
        // int32. A NaN fails it as well, and a fraction is cut off: 12.7 gives 12. Otherwise meta_
        // keeps its default.
        if (ReadNumber(file_.get(), "trigger_point", trigger) && trigger >= 1 &&
            trigger <= INT32_MAX)
            meta_.trigger_point = static_cast<int32_t>(trigger);
        if (meta_.channels.empty()) FailOn(path, "no 1-D numeric dataset to convert");
    }
    const RecordingMeta& meta() const override { return meta_; }
    void ReadValues(int32_t channel, int64_t first, int64_t count, double* dest) override {
        Get(channel, H5T_NATIVE_DOUBLE, first, count, dest);
        const ChannelMeta& c = meta_.channels[channel];
        // HDF5 has only turned the counts into doubles, so the scaling is done here: a count of
        // 1000 with scale 0.01 and offset -2 gives 8. ReadStored leaves the counts raw.
        if (IsIntegerStored(c.stored_type))
            for (int64_t i = 0; i < count; ++i) dest[i] = dest[i] * c.scale + c.offset;
    }
    void ReadStored(int32_t channel, int64_t first, int64_t count, void* dest) override {
        Get(channel, MemoryTypeOf(meta_.channels[channel].stored_type), first, count, dest);
    }
    std::vector<std::string> notes() const override { return notes_; }

  private:
    void Get(int32_t channel, hid_t memory_type, int64_t first, int64_t count, void* dest) {
        if (count == 0) return;
        if (!Transfer(datasets_[channel].get(), memory_type, first, count, dest, false))
            FailOn(path_, "dataset \"" + paths_[channel] + "\": read failed: " + Hdf5Reason());
    }

    // Every dataset under group, in creation order where the group tracks it.
    void Visit(hid_t group, const std::string& prefix, const ConvertOptions& options) {
        // The names are gathered first and the objects opened after the iteration, so the callback
        // does nothing but copy names.
        std::vector<std::string> names;
        auto collect = [](hid_t, const char* name, const LinkInfo*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        };
        hsize_t index = 0;
        // Fails for a group that does not track creation order, which is common in files from
        // other programs. The error is then dropped and the group is listed by name.
        if (Iterate(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collect, &names) < 0) {
            H5Eclear2(H5E_DEFAULT);
            // Starts over with an empty list and index 0, so that nothing from the failed attempt
            // is repeated or skipped.
            names.clear();
            index = 0;
            if (Iterate(group, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &names) < 0)
                FailOn(path_, "cannot list group \"" + prefix + "/\": " + Hdf5Reason());
        }
        for (const std::string& name : names) {
            std::string full = prefix + "/" + name;
            ObjectInfo info{};
            // Follows links, so a soft link whose target is gone fails here and costs only a note.
            // A dataset linked under two names is met twice and becomes two channels.
            if (InfoByName(group, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
                H5Eclear2(H5E_DEFAULT);
                notes_.push_back("\"" + full + "\" cannot be opened: left out");
                continue;
            }
            if (info.type == H5O_TYPE_GROUP) {
                // Stops a group that contains a link to itself or to a parent, which would
                // otherwise recurse without end. The limit is on the length of the path: a group
                // "a" inside itself adds two characters per level and ends after about 2000
                // levels.
                if (prefix.size() > 4096) FailOn(path_, "groups nested too deeply");
                Id child(H5Gopen2(group, name.c_str(), H5P_DEFAULT), H5Gclose);
                if (child.ok()) Visit(child.get(), full, options);
                continue;
            }
            if (info.type != H5O_TYPE_DATASET) continue;
            Id dataset(H5Dopen2(group, name.c_str(), H5P_DEFAULT), H5Dclose);
            if (!dataset.ok())
                FailOn(path_, "dataset \"" + full + "\" cannot be opened: " + Hdf5Reason());
            AddDataset(std::move(dataset), full, options);
        }
    }

    // Turns one open dataset into a channel, or leaves it out with a note if it is not numeric or
    // not a vector. Problems that would make the channel wrong, such as no sample interval, end
    // the conversion instead.
    void AddDataset(Id dataset, const std::string& full, const ConvertOptions& options) {
        Id type(H5Dget_type(dataset.get()), H5Tclose);
        Id space(H5Dget_space(dataset.get()), H5Sclose);
        H5T_class_t kind = H5Tget_class(type.get());
        int rank = H5Sget_simple_extent_ndims(space.get());
        hsize_t dims[2] = {0, 0};
        // dims has room for two entries, so the extents are fetched only for rank 1 or 2. Scalars
        // and higher ranks fail the vector test below.
        if (rank == 1 || rank == 2) H5Sget_simple_extent_dims(space.get(), dims, nullptr);
        bool vector = rank == 1 || (rank == 2 && (dims[0] == 1 || dims[1] == 1));
        if ((kind != H5T_INTEGER && kind != H5T_FLOAT) || !vector) {
            notes_.push_back("dataset \"" + full + "\" is not a 1-D numeric dataset: left out");
            return;
        }
        // For rank 2 one of the dimensions is 1, so the product is simply the length of the other.
        hsize_t points = rank == 1 ? dims[0] : dims[0] * dims[1];
        if (points > INT32_MAX)
            FailOn(path_, "dataset \"" + full + "\" has more samples than a .kq3 channel holds");
        ChannelMeta channel;
        channel.points = static_cast<int64_t>(points);
        // Without a "name" attribute the path without its leading slash serves: "/run1/ecg"
        // becomes "run1/ecg".
        if (!ReadText(dataset.get(), "name", channel.name)) channel.name = full.substr(1);
        ReadText(dataset.get(), "unit", channel.unit);
        double dt = 0;
        // The dataset's own dt wins over --dt, which only fills gaps. A zero, negative or infinite
        // dt counts as missing.
        if (ReadNumber(dataset.get(), "dt", dt) && dt > 0 && std::isfinite(dt)) {
            channel.dt = dt;
        } else if (options.dt) {
            channel.dt = *options.dt;
        } else {
            FailOn(path_, "dataset \"" + full +
                              "\" has no dt attribute; give the sample interval with --dt SECONDS");
        }
        size_t size = H5Tget_size(type.get());
        bool is_signed = kind == H5T_FLOAT || H5Tget_sign(type.get()) == H5T_SGN_2;
        std::string stored_name;
        double scale = 1, offset = 0;
        bool scaled = ReadNumber(dataset.get(), "scale", scale) &&
                      ReadNumber(dataset.get(), "offset", offset) && std::isfinite(scale) &&
                      scale != 0 && std::isfinite(offset);
        // ReadNumber may have set scale before offset turned out to be missing, so both go back to
        // neutral: the pair is used whole or not at all.
        if (!scaled) scale = 1, offset = 0;
        if (kind == H5T_FLOAT) {
            channel.stored_type = size <= 4 ? KQ3_STORED_FLOAT32 : KQ3_STORED_FLOAT64;
            if (size > 8)
                notes_.push_back("dataset \"" + full + "\": wider floats rounded to float64");
        } else if (size < 2 || (size == 2 && is_signed)) {
            channel.stored_type = KQ3_STORED_INT16;
        } else if (size == 2 || (size == 4 && is_signed)) {
            channel.stored_type = KQ3_STORED_INT32;
        } else {
            channel.stored_type = KQ3_STORED_FLOAT64;
            notes_.push_back("dataset \"" + full + "\": " + std::to_string(size * 8) +
                             "-bit integers stored as float64 (exact up to 2^53)");
        }
        if (IsIntegerStored(channel.stored_type)) channel.scale = scale, channel.offset = offset;
        // paths_, datasets_ and meta_.channels grow together, after the checks that can leave a
        // dataset out, so one channel number indexes all three.
        paths_.push_back(full);
        datasets_.push_back(std::move(dataset));
        meta_.channels.push_back(channel);
        if (meta_.channels.size() > KQ3_MAX_CHANNELS)
            FailOn(path_, "more datasets than a .kq3 file holds channels");
    }

    std::string path_;
    Id file_;
    std::vector<Id> datasets_;
    std::vector<std::string> paths_;
    RecordingMeta meta_;
    std::vector<std::string> notes_;
};

}  // namespace

// The file is opened and its datasets are listed before this returns, so an unusable file fails
// here and not at the first read.
std::unique_ptr<ChannelSource> OpenHdf5Source(const std::string& path,
                                              const ConvertOptions& options) {
    return std::make_unique<Hdf5Source>(path, options);
}

std::unique_ptr<ChannelSink> MakeHdf5Sink(const std::string& path, const ConvertOptions& options) {
    return std::make_unique<Hdf5Sink>(path, options);
}

std::string Hdf5Damage(const std::string& path) {
    Quiet();
    Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) return Hdf5Reason();
    std::string damage;
    // Reads every dataset through, in blocks, as raw bytes.
    auto visit = [](hid_t root, const char* name, const ObjectInfo* info, void* data) -> herr_t {
        auto* damage = static_cast<std::string*>(data);
        if (info->type != H5O_TYPE_DATASET) return 0;
        Id dataset(H5Dopen2(root, name, H5P_DEFAULT), H5Dclose);
        // The -1 stands for a failed open: Id then holds nothing to close, and the test below
        // catches it.
        Id type(dataset.ok() ? H5Dget_type(dataset.get()) : -1, H5Tclose);
        Id space(dataset.ok() ? H5Dget_space(dataset.get()) : -1, H5Sclose);
        if (!dataset.ok() || !type.ok() || !space.ok()) {
            *damage = std::string("object \"") + name + "\": " + Hdf5Reason();
            return 1;
        }
        hssize_t points = H5Sget_simple_extent_npoints(space.get());
        size_t size = H5Tget_size(type.get());
        if (points < 0 || size == 0) return 0;
        if (H5Sget_simple_extent_ndims(space.get()) != 1 && points > 0) {
            // Not a vector: read it whole when small, else trust it (no block reads).
            if (static_cast<hsize_t>(points) * size > (64u << 20)) return 0;
            std::vector<unsigned char> all(static_cast<size_t>(points) * size);
            if (H5Dread(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data()) < 0) {
                *damage = std::string("dataset \"") + name + "\": " + Hdf5Reason();
                return 1;
            }
            return 0;
        }
        std::vector<unsigned char> block;
        constexpr hsize_t kBlock = 1 << 16;
        // Blocks of 65536 elements keep the memory small for long channels. With 100000 points the
        // first block has 65536 and the last 34464. An empty dataset skips the loop.
        for (hsize_t first = 0; first < static_cast<hsize_t>(points); first += kBlock) {
            hsize_t count = std::min<hsize_t>(kBlock, static_cast<hsize_t>(points) - first);
            block.resize(count * size);
            Id file_space(H5Dget_space(dataset.get()), H5Sclose);
            Id memory_space(H5Screate_simple(1, &count, nullptr), H5Sclose);
            if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &first, nullptr, &count,
                                    nullptr) < 0 ||
                H5Dread(dataset.get(), type.get(), memory_space.get(), file_space.get(),
                        H5P_DEFAULT, block.data()) < 0) {
                *damage = std::string("dataset \"") + name + "\": " + Hdf5Reason();
                return 1;
            }
        }
        return 0;
    };
#if H5_VERSION_GE(1, 12, 0)
    herr_t status =
        H5Ovisit3(file.get(), H5_INDEX_NAME, H5_ITER_INC, visit, &damage, H5O_INFO_BASIC);
#else
    herr_t status =
        H5Ovisit2(file.get(), H5_INDEX_NAME, H5_ITER_INC, visit, &damage, H5O_INFO_BASIC);
#endif
    // A negative status means the visit itself failed, for instance on an object header it could
    // not read. A stop by the callback gives a positive status, and its message is kept.
    if (status < 0 && damage.empty()) damage = Hdf5Reason();
    return damage;
}

std::string DescribeHdf5File(const std::string& path) {
    Quiet();
    bool is = H5Fis_hdf5(path.c_str()) > 0;
    // The check leaves errors on the stack for a file it cannot open. They are dropped, as the
    // answer here is just an empty text.
    H5Eclear2(H5E_DEFAULT);
    return is ? "an HDF5 file" : "";
}

}  // namespace kq3convert
