#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include "chunk_buffer.h"
#include "kq3/atomic_file.h"
#include "kq3/crc32c.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_values.h"
#include "kq3/kq3_writer.h"
#include "little_endian.h"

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

bool CheckChannel(size_t index, const ChannelData& channel, const WriteOptions& options,
                  std::string* reason) {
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
    if (options.check_values && !IsUsableDt(channel.dt)) {
        *reason = label + ": dt " + NumberText(channel.dt) + " is not a finite value above 0";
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
        const double value = channel.samples[i];
        if (!std::isfinite(value)) {
            *reason = label + ": sample " + std::to_string(i) + " is " + NumberText(value) + "; " +
                      StoredTypeName(channel.type) +
                      " stores only finite values (use float32 or float64 for NaN and "
                      "infinities)";
            return false;
        }
        double raw;
        if (!RawValue(value, channel, &raw)) {
            *reason = label + ": sample " + std::to_string(i) + " (" + NumberText(value) +
                      ") does not fit " + StoredTypeName(channel.type) + " with scale " +
                      NumberText(channel.scale) + " and offset " + NumberText(channel.offset);
            return false;
        }
    }
    return true;
}

bool CheckHeaderValues(const FileData& data, std::string* reason) {
    if (!IsRealDate(data.date_text)) {
        *reason = "date \"" + data.date_text + "\" is not a real date written MM-DD-YYYY";
        return false;
    }
    if (!IsRealTime(data.time_text)) {
        *reason = "time \"" + data.time_text + "\" is not a time written HH:MM:SS";
        return false;
    }
    if (!IsUsableTriggerPoint(data.trigger_point)) {
        *reason = "trigger point " + std::to_string(data.trigger_point) +
                  " is below 1 (it counts samples from 1)";
        return false;
    }
    return true;
}

bool CheckUniqueNames(const FileData& data, std::string* reason) {
    std::set<std::string> seen;
    for (size_t i = 0; i < data.channels.size(); ++i) {
        if (!seen.insert(data.channels[i].name).second) {
            *reason = ChannelLabel(i, data.channels[i]) + ": name is used by an earlier channel";
            return false;
        }
    }
    return true;
}

}  // namespace

bool CheckFileData(const FileData& data, const WriteOptions& options, std::string* reason) {
    if (!CheckText(data.date_text, kDateTimeSize - 1, "date", reason)) return false;
    if (!CheckText(data.time_text, kDateTimeSize - 1, "time", reason)) return false;
    if (options.check_values && !CheckHeaderValues(data, reason)) return false;
    if (data.channels.size() > static_cast<size_t>(kMaxChannels)) {
        *reason = std::to_string(data.channels.size()) + " channels, at most " +
                  std::to_string(kMaxChannels) + " allowed";
        return false;
    }
    for (size_t i = 0; i < data.channels.size(); ++i) {
        if (!CheckChannel(i, data.channels[i], options, reason)) return false;
    }
    return !options.unique_names || CheckUniqueNames(data, reason);
}

namespace {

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

// Writes the channel's samples and puts the CRC-32C of their bytes into *crc.
bool WriteSamples(AtomicFile* file, const ChannelData& channel, ChunkBuffer* chunk, uint32_t* crc) {
    *crc = 0;
    const size_t sample_size = SampleSize(static_cast<uint32_t>(channel.type));
    const size_t per_chunk = ChunkBuffer::kSize / sample_size;
    const std::vector<double>& samples = channel.samples;
    for (size_t done = 0; done < samples.size();) {
        const size_t n = samples.size() - done < per_chunk ? samples.size() - done : per_chunk;
        for (size_t i = 0; i < n; ++i) {
            EncodeSample(channel, samples[done + i], chunk->data() + i * sample_size);
        }
        if (!file->Write(chunk->data(), n * sample_size)) return false;
        *crc = Crc32c(*crc, chunk->data(), n * sample_size);
        done += n;
    }
    return true;
}

std::string SystemReason(const std::string& action, const std::string& path) {
    return action + " " + path + ": " + std::strerror(errno);
}

kq3_error WriteOrFail(const std::string& path, const FileData& data, const WriteOptions& options,
                      std::string* reason) {
    if (path.empty()) {
        *reason = "no path given";
        return KQ3_ERR_ARGUMENT;
    }
    if (!CheckFileData(data, options, reason)) return KQ3_ERR_ARGUMENT;
    std::vector<unsigned char> head = EncodeHeaderAndTable(data);

    AtomicFile file(path);
    if (!file.created()) {
        *reason = file.creation_error();
        return KQ3_ERR_WRITE;
    }
    if (!file.Write(head.data(), head.size())) {
        *reason = SystemReason("cannot write", file.temporary_path());
        return KQ3_ERR_WRITE;
    }
    ChunkBuffer chunk;
    for (size_t i = 0; i < data.channels.size(); ++i) {
        uint32_t crc;
        if (!WriteSamples(&file, data.channels[i], &chunk, &crc)) {
            *reason = SystemReason("cannot write", file.temporary_path());
            return KQ3_ERR_WRITE;
        }
        if (options.checksums) {
            StoreLittle<uint32_t>(crc, head.data() + kHeaderSize + i * kEntrySize + kEntryChecksum);
        }
    }
    if (options.checksums) {
        // Each entry's checksum covers its data checksum; the header checksum covers the
        // whole table, entry checksums included.
        for (size_t i = 0; i < data.channels.size(); ++i) {
            unsigned char* entry = head.data() + kHeaderSize + i * kEntrySize;
            StoreLittle<uint32_t>(EntryChecksum(entry), entry + kEntryOwnChecksum);
        }
        StoreLittle<uint32_t>(kFlagChecksums, head.data() + kHeaderFlags);
        StoreLittle<uint32_t>(
            HeaderChecksum(head.data(), head.data() + kHeaderSize, head.size() - kHeaderSize),
            head.data() + kHeaderChecksum);
        if (!file.WriteAt(0, head.data(), head.size())) {
            *reason = SystemReason("cannot write", file.temporary_path());
            return KQ3_ERR_WRITE;
        }
    }
    return file.Commit(reason) ? KQ3_OK : KQ3_ERR_WRITE;
}

}  // namespace

kq3_error WriteFileChecked(const std::string& path, const FileData& data,
                           const WriteOptions& options, std::string* error) {
    std::string reason;
    kq3_error code = KQ3_ERR_INTERNAL;
    try {
        code = WriteOrFail(path, data, options, &reason);
    } catch (const std::bad_alloc&) {
        code = KQ3_ERR_MEMORY;
        reason = "out of memory";
    } catch (const std::exception& failure) {
        code = KQ3_ERR_INTERNAL;
        reason = failure.what();
    }
    if (error != nullptr) *error = code == KQ3_OK ? std::string() : reason;
    return code;
}

bool WriteFile(const std::string& path, const FileData& data, std::string* error) {
    return WriteFileChecked(path, data, WriteOptions{}, error) == KQ3_OK;
}

}  // namespace kq3
