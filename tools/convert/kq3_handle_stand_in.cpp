// Stand-in for libkq3's file handle and streaming writer, built only while the library does
// not have them yet: the handle loads one whole channel at a time through the reader calls,
// and the writer collects every sample and writes the file at the end. The conversions are
// written against the real calls; this file goes once libkq3 provides them.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kq3/kq3.h"
#include "kq3/kq3_reader.h"
#include "kq3/kq3_writer_c.h"

#ifdef KQ3_STAND_IN_HANDLE
// One open file: kq3_open reads the description, header and channel records once and later reads
// reuse them. No descriptor stays open, so each load goes back to the path.
struct kq3_file {
    std::string path;
    // Owned by the handle and released with kq3_free_file_info, so a pointer got from
    // kq3_file_description ends with kq3_close.
    kq3_file_info* info = nullptr;
    FileHeader header{};
    std::vector<ChannelRecord> records;
    // Working space lent to _rdheader, _rdchannel and _rddata in turn, so two reads on one handle
    // must not run at the same time.
    unsigned char scratch[KQ3_READER_SCRATCH_SIZE]{};
    // Index of the channel whose samples are in values; -1 matches no channel, so the first read
    // loads.
    int32_t cached = -1;
    std::vector<double> values;
};

namespace {
// Fills the caller's defect record, or does nothing when the caller passed null. The "%s" format
// keeps a percent sign in the message literal, and snprintf cuts a long message to fit the array
// with its terminator.
void Tell(kq3_defect* defect, kq3_error code, const std::string& message) {
    if (defect == nullptr) return;
    *defect = kq3_defect{};
    defect->code = code;
    std::snprintf(defect->message, sizeof defect->message, "%s", message.c_str());
}
}  // namespace

extern "C" {

// Builds the handle in three steps, description, header and channel table, and hands it over only
// when all three worked. On a failure *file stays null, so the caller has nothing to close.
kq3_error kq3_open(const char* path, uint32_t, kq3_file** file, kq3_defect* defect) {
    *file = nullptr;
    auto opened = new kq3_file;
    opened->path = path;
    kq3_error code = kq3_describe(path, &opened->info, defect);
    if (code != KQ3_OK) {
        // kq3_describe was given the defect record itself, so no message is added here. After this
        // step info must be freed too.
        delete opened;
        return code;
    }
    if (_rdheader(&opened->header, path, opened->scratch) != 0) {
        kq3_free_file_info(opened->info);
        delete opened;
        Tell(defect, KQ3_ERR_READ, "cannot read the header");
        return KQ3_ERR_READ;
    }
    opened->records.resize(static_cast<size_t>(opened->header.channel_count) + 1);
    if (_rdchannel(&opened->header, opened->records.data(), path, opened->scratch) != 0) {
        kq3_free_file_info(opened->info);
        delete opened;
        Tell(defect, KQ3_ERR_READ, "cannot read the channel table");
        return KQ3_ERR_READ;
    }
    *file = opened;
    return KQ3_OK;
}

void kq3_close(kq3_file* file) {
    if (file == nullptr) return;
    kq3_free_file_info(file->info);
    delete file;
}

const kq3_file_info* kq3_file_description(const kq3_file* file) {
    return file == nullptr ? nullptr : file->info;
}

// Serves a range from a copy of the whole channel: the first read loads all of it, and further
// blocks of the same channel are plain copies. Switching channels loads again, so reading channel
// by channel is much cheaper than alternating. The const handle is changed by this: cache, record
// and scratch space.
kq3_error kq3_read_values(const kq3_file* file, int32_t channel, int64_t first, int64_t count,
                          double* dest, kq3_defect* defect) {
    auto* f = const_cast<kq3_file*>(file);
    const kq3_channel_info& info = f->info->channels[channel];
    if (first < 0 || count < 0 || first + count > info.points) {
        Tell(defect, KQ3_ERR_ARGUMENT, "range outside the channel");
        return KQ3_ERR_ARGUMENT;
    }
    if (count == 0) return KQ3_OK;
    if (f->cached != channel) {
        f->values.assign(static_cast<size_t>(info.points), 0.0);
        ChannelRecord& record = f->records[channel];
        record.out_type = KQ3_OUT_FLOAT64;
        if (_rddata(&f->header, &record, f->values.data(), f->path.c_str(), 1, info.points,
                    f->scratch) != 0) {
            Tell(defect, KQ3_ERR_READ, "cannot read the samples");
            return KQ3_ERR_READ;
        }
        f->cached = channel;
    }
    std::memcpy(dest, f->values.data() + first, static_cast<size_t>(count) * sizeof(double));
    return KQ3_OK;
}

// Copies samples as the file holds them, without scaling or cache. The byte position is
// data_offset plus first times the sample size: for int16 samples at offset 1024, first = 100
// starts at byte 1224.
kq3_error kq3_read_stored(const kq3_file* file, int32_t channel, int64_t first, int64_t count,
                          void* dest, size_t dest_size, kq3_defect* defect) {
    const kq3_channel_info& info = file->info->channels[channel];
    kq3_stored_type type{};
    kq3_stored_type_of(info.stored_type, &type);
    size_t size = static_cast<size_t>(count) * static_cast<size_t>(type.sample_size);
    if (first < 0 || count < 0 || first + count > info.points || dest_size < size) {
        Tell(defect, KQ3_ERR_ARGUMENT, "range outside the channel");
        return KQ3_ERR_ARGUMENT;
    }
    int fd = open(file->path.c_str(), O_RDONLY);
    ssize_t got = fd < 0 ? -1
                         : pread(fd, dest, size,
                                 static_cast<off_t>(info.data_offset) + first * type.sample_size);
    if (fd >= 0) close(fd);
    // A short read counts as a failure too, so success means that dest holds all size bytes.
    if (got != static_cast<ssize_t>(size)) {
        Tell(defect, KQ3_ERR_READ, "cannot read the samples");
        return KQ3_ERR_READ;
    }
    return KQ3_OK;
}

}  // extern "C"
#endif

#ifdef KQ3_STAND_IN_WRITER
extern "C" {

// The specs carry name and unit pointers that belong to the caller, so the texts are copied into
// names and units. All four vectors share one index, the channel number.
struct kq3_writer {
    std::string path, date, time;
    int32_t trigger = 1;
    std::vector<kq3_channel_spec> specs;
    std::vector<std::string> names, units;
    std::vector<std::vector<double>> values;
};

kq3_error kq3_writer_create(const char* path, const char* date_text, const char* time_text,
                            int32_t trigger_point, const kq3_channel_spec* channels,
                            int32_t channel_count, uint32_t, kq3_writer** writer, char*, size_t) {
    auto* w = new kq3_writer;
    w->path = path, w->date = date_text, w->time = time_text, w->trigger = trigger_point;
    for (int32_t i = 0; i < channel_count; ++i) {
        w->specs.push_back(channels[i]);
        w->names.push_back(channels[i].name);
        w->units.push_back(channels[i].unit);
    }
    w->values.resize(static_cast<size_t>(channel_count));
    *writer = w;
    return KQ3_OK;
}

kq3_error kq3_writer_append(kq3_writer* writer, int32_t channel, const double* values,
                            int64_t count, char*, size_t) {
    writer->values[channel].insert(writer->values[channel].end(), values, values + count);
    return KQ3_OK;
}

// Turns stored integers into physical values on arrival, so values holds doubles whichever append
// was used: with scale 0.5 and offset 1, a stored int16 of 100 becomes 51.
kq3_error kq3_writer_append_stored(kq3_writer* writer, int32_t channel, const void* samples,
                                   int64_t count, char*, size_t) {
    const kq3_channel_spec& spec = writer->specs[channel];
    for (int64_t i = 0; i < count; ++i) {
        double raw = spec.stored_type == KQ3_STORED_INT16 ? static_cast<const int16_t*>(samples)[i]
                                                          : static_cast<const int32_t*>(samples)[i];
        writer->values[channel].push_back(raw * spec.scale + spec.offset);
    }
    return KQ3_OK;
}

// Ends the writer's life whether or not the write works, so the caller must not use or abort it
// afterwards. The inputs point into the writer's strings and samples, which is why the delete
// comes after the write.
kq3_error kq3_writer_finish(kq3_writer* writer, char* error, size_t error_size) {
    std::vector<kq3_channel_input> inputs;
    for (size_t i = 0; i < writer->specs.size(); ++i) {
        kq3_channel_input input{};
        input.name = writer->names[i].c_str();
        input.unit = writer->units[i].c_str();
        input.dt = writer->specs[i].dt;
        input.stored_type = writer->specs[i].stored_type;
        input.samples = writer->values[i].data();
        input.points = static_cast<int64_t>(writer->values[i].size());
        inputs.push_back(input);
    }
    kq3_error code = kq3_write_file_ex(writer->path.c_str(), writer->date.c_str(),
                                       writer->time.c_str(), writer->trigger, inputs.data(),
                                       static_cast<int32_t>(inputs.size()), 0, error, error_size);
    delete writer;
    return code;
}

void kq3_writer_abort(kq3_writer* writer) {
    delete writer;
}

}  // extern "C"
#endif

#ifdef KQ3_STAND_IN_STORED_TYPES
// Looks the code up in a fixed table. An unknown code returns KQ3_ERR_ARGUMENT and leaves *type as
// it was.
extern "C" kq3_error kq3_stored_type_of(int32_t code, kq3_stored_type* type) {
    static const kq3_stored_type kTypes[] = {
        {KQ3_STORED_FLOAT64, 8, 0, 0, "float64", 0, 0},
        {KQ3_STORED_FLOAT32, 4, 0, 0, "float32", 0, 0},
        {KQ3_STORED_INT32, 4, 1, 0, "int32", -2147483647.0, 2147483647.0},
        {KQ3_STORED_INT16, 2, 1, 0, "int16", -32767.0, 32767.0},
    };
    for (const kq3_stored_type& known : kTypes)
        if (known.code == code) {
            *type = known;
            return KQ3_OK;
        }
    return KQ3_ERR_ARGUMENT;
}
#endif
