#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "chunk_buffer.h"
#include "kq3/kq3_writer.h"
#include "little_endian.h"
#include "platform/file_access.h"

namespace kq3 {

namespace {

struct RawRange {
    double min;
    double max;
};

RawRange RawRangeOf(StoredType type) {
    if (type == StoredType::int16) return {-32768.0, 32767.0};
    return {-2147483648.0, 2147483647.0};
}

bool IsIntegerType(StoredType type) {
    return type == StoredType::int32 || type == StoredType::int16;
}

// The raw integer that stands for value, or false when it does not fit the type's range
// (a NaN never fits).
bool RawValue(double value, const ChannelData& channel, double* raw) {
    const double rounded = std::nearbyint((value - channel.offset) / channel.scale);
    const RawRange range = RawRangeOf(channel.type);
    if (!(rounded >= range.min && rounded <= range.max)) return false;
    *raw = rounded;
    return true;
}

std::string ChannelLabel(size_t index, const ChannelData& channel) {
    return "channel " + std::to_string(index) + " (\"" + channel.name + "\")";
}

bool CheckText(const std::string& text, size_t limit, const std::string& what,
               std::string* reason) {
    if (text.size() > limit) {
        *reason = what + " is " + std::to_string(text.size()) + " bytes, at most " +
                  std::to_string(limit) + " allowed";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        *reason = what + " contains a zero byte";
        return false;
    }
    return true;
}

bool CheckChannel(size_t index, const ChannelData& channel, std::string* reason) {
    const std::string label = ChannelLabel(index, channel);
    if (!CheckText(channel.name, kNameSize - 1, label + ": name", reason)) return false;
    if (!CheckText(channel.unit, kUnitSize - 1, label + ": unit", reason)) return false;
    if (SampleSize(static_cast<uint32_t>(channel.type)) == 0) {
        *reason = label + ": stored type " + std::to_string(static_cast<uint32_t>(channel.type)) +
                  " is not a known type";
        return false;
    }
    if (channel.samples.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        *reason = label + ": " + std::to_string(channel.samples.size()) +
                  " samples, at most 2147483647 allowed";
        return false;
    }
    if (!IsIntegerType(channel.type)) return true;
    if (!std::isfinite(channel.scale) || channel.scale == 0.0) {
        *reason = label + ": scale must be finite and not zero for an integer type";
        return false;
    }
    if (!std::isfinite(channel.offset)) {
        *reason = label + ": offset must be finite";
        return false;
    }
    for (size_t i = 0; i < channel.samples.size(); ++i) {
        double raw;
        if (!RawValue(channel.samples[i], channel, &raw)) {
            *reason = label + ": sample " + std::to_string(i) + " (" +
                      std::to_string(channel.samples[i]) + ") does not fit " +
                      StoredTypeName(channel.type) + " with scale " +
                      std::to_string(channel.scale) + " and offset " +
                      std::to_string(channel.offset);
            return false;
        }
    }
    return true;
}

bool CheckFileData(const FileData& data, std::string* reason) {
    if (!CheckText(data.date_text, kDateTimeSize - 1, "date", reason)) return false;
    if (!CheckText(data.time_text, kDateTimeSize - 1, "time", reason)) return false;
    if (data.channels.size() > static_cast<size_t>(kMaxChannels)) {
        *reason = std::to_string(data.channels.size()) + " channels, at most " +
                  std::to_string(kMaxChannels) + " allowed";
        return false;
    }
    for (size_t i = 0; i < data.channels.size(); ++i) {
        if (!CheckChannel(i, data.channels[i], reason)) return false;
    }
    return true;
}

// Header and table, with the data offsets of channels laid end to end after the table.
std::vector<unsigned char> EncodeHeaderAndTable(const FileData& data) {
    const size_t count = data.channels.size();
    std::vector<unsigned char> bytes(kHeaderSize + count * kEntrySize, 0);
    unsigned char* header = bytes.data();
    std::memcpy(header + kHeaderMagic, kMagic, sizeof kMagic);
    StoreLittle<uint32_t>(kFormatVersion, header + kHeaderVersion);
    StoreLittle<uint32_t>(static_cast<uint32_t>(kEntrySize), header + kHeaderEntrySize);
    std::memcpy(header + kHeaderDate, data.date_text.data(), data.date_text.size());
    std::memcpy(header + kHeaderTime, data.time_text.data(), data.time_text.size());
    StoreLittle<int32_t>(static_cast<int32_t>(count), header + kHeaderChannelCount);
    StoreLittle<int32_t>(data.trigger_point, header + kHeaderTriggerPoint);
    StoreLittle<uint64_t>(kHeaderSize, header + kHeaderTableOffset);

    uint64_t data_offset = kHeaderSize + static_cast<uint64_t>(count) * kEntrySize;
    for (size_t i = 0; i < count; ++i) {
        const ChannelData& channel = data.channels[i];
        unsigned char* entry = bytes.data() + kHeaderSize + i * kEntrySize;
        const bool integer = IsIntegerType(channel.type);
        std::memcpy(entry + kEntryName, channel.name.data(), channel.name.size());
        std::memcpy(entry + kEntryUnit, channel.unit.data(), channel.unit.size());
        StoreLittle<double>(channel.dt, entry + kEntryDt);
        StoreLittle<int64_t>(static_cast<int64_t>(channel.samples.size()), entry + kEntryPoints);
        StoreLittle<uint32_t>(static_cast<uint32_t>(channel.type), entry + kEntryType);
        StoreLittle<double>(integer ? channel.scale : 1.0, entry + kEntryScale);
        StoreLittle<double>(integer ? channel.offset : 0.0, entry + kEntryOffset);
        StoreLittle<uint64_t>(data_offset, entry + kEntryDataOffset);
        data_offset += static_cast<uint64_t>(channel.samples.size()) *
                       SampleSize(static_cast<uint32_t>(channel.type));
    }
    return bytes;
}

void EncodeSample(const ChannelData& channel, double value, unsigned char* out) {
    switch (channel.type) {
        case StoredType::float64:
            StoreLittle<double>(value, out);
            return;
        case StoredType::float32:
            StoreLittle<float>(static_cast<float>(value), out);
            return;
        case StoredType::int32:
        case StoredType::int16: {
            double raw = 0;
            RawValue(value, channel, &raw);  // checked to fit before the file was created
            if (channel.type == StoredType::int32) {
                StoreLittle<int32_t>(static_cast<int32_t>(raw), out);
            } else {
                StoreLittle<int16_t>(static_cast<int16_t>(raw), out);
            }
            return;
        }
    }
}

bool WriteSamples(int fd, const ChannelData& channel, ChunkBuffer* chunk) {
    const size_t sample_size = SampleSize(static_cast<uint32_t>(channel.type));
    const size_t per_chunk = ChunkBuffer::kSize / sample_size;
    const std::vector<double>& samples = channel.samples;
    for (size_t done = 0; done < samples.size();) {
        const size_t n = samples.size() - done < per_chunk ? samples.size() - done : per_chunk;
        for (size_t i = 0; i < n; ++i) {
            EncodeSample(channel, samples[done + i], chunk->data() + i * sample_size);
        }
        if (!platform::WriteAll(fd, chunk->data(), n * sample_size)) return false;
        done += n;
    }
    return true;
}

std::string SystemReason(const std::string& action, const std::string& path) {
    return action + " " + path + ": " + std::strerror(errno);
}

// A temporary file beside the target that is removed unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& target) {
        fd_ = platform::CreateFileBeside(target, &path_);
        created_ = fd_ >= 0;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) platform::CloseFile(fd_);
        if (created_ && !renamed_) platform::RemoveFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const { return created_; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return platform::CloseFile(fd);
    }
    bool RenameTo(const std::string& target) {
        renamed_ = platform::MoveReplacing(path_, target);
        return renamed_;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool renamed_ = false;
};

bool WriteFileOrFail(const std::string& path, const FileData& data, std::string* reason) {
    if (path.empty()) {
        *reason = "no path given";
        return false;
    }
    if (!CheckFileData(data, reason)) return false;
    const std::vector<unsigned char> head = EncodeHeaderAndTable(data);

    TemporaryFile temporary(path);
    if (!temporary.created()) {
        *reason = SystemReason("cannot create a temporary file for", path);
        return false;
    }
    // A data file is for everyone to read.
    if (!platform::MakeReadableByAll(temporary.fd())) {
        *reason = SystemReason("cannot set the permissions of", temporary.path());
        return false;
    }
    if (!platform::WriteAll(temporary.fd(), head.data(), head.size())) {
        *reason = SystemReason("cannot write", temporary.path());
        return false;
    }
    ChunkBuffer chunk;
    for (const ChannelData& channel : data.channels) {
        if (!WriteSamples(temporary.fd(), channel, &chunk)) {
            *reason = SystemReason("cannot write", temporary.path());
            return false;
        }
    }
    if (!platform::FlushToDisk(temporary.fd())) {
        *reason = SystemReason("cannot flush", temporary.path());
        return false;
    }
    if (!temporary.Close()) {
        *reason = SystemReason("cannot close", temporary.path());
        return false;
    }
    if (!temporary.RenameTo(path)) {
        *reason = SystemReason("cannot rename the temporary file onto", path);
        return false;
    }
    // A failure here is not reported: the new file is already complete and in place.
    platform::SyncDirectoryOf(path);
    return true;
}

}  // namespace

bool WriteFile(const std::string& path, const FileData& data, std::string* error) {
    std::string reason;
    bool written = false;
    try {
        written = WriteFileOrFail(path, data, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& failure) {
        reason = failure.what();
    }
    if (!written && error != nullptr) *error = reason;
    return written;
}

}  // namespace kq3
