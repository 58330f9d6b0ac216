// Files for the benchmarks: a scratch directory that goes away with the program, and .kq3 files
// written into it once, before any benchmark runs.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kq3/kq3_writer.h"

namespace bench {

class ScratchDir {
  public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/loadkq-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sample values that every stored type keeps well: a sawtooth over a few thousand steps.
inline std::vector<double> Sawtooth(size_t count) {
    std::vector<double> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<double>(i % 4000) * 0.25 - 500.0;
    return samples;
}

inline kq3::ChannelData Channel(std::string name, size_t points,
                                kq3::StoredType type = kq3::StoredType::float64) {
    kq3::ChannelData channel;
    channel.name = std::move(name);
    channel.unit.assign(1, 'V');  // not = "V": g++ 12 at -O3 warns falsely (-Wrestrict)
    channel.dt = 1e-4;
    channel.type = type;
    channel.samples = Sawtooth(points);
    if (type == kq3::StoredType::int32 || type == kq3::StoredType::int16) {
        const kq3::Scaling scaling = kq3::ChooseScaling(type, -500.0, 500.0);
        channel.scale = scaling.scale;
        channel.offset = scaling.offset;
    }
    return channel;
}

// `channels` channels named "Chn00000", "Chn00001", ..., each of `points` float64 samples.
inline kq3::FileData UniformFile(int32_t channels, size_t points) {
    kq3::FileData data;
    data.date_text = "03-14-2024";
    data.time_text = "09:26:53";
    data.trigger_point = 1;
    data.channels.reserve(static_cast<size_t>(channels));
    for (int32_t i = 0; i < channels; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Chn%05d", static_cast<int>(i));
        data.channels.push_back(Channel(name, points));
    }
    return data;
}

inline void WriteOrDie(const std::string& path, const kq3::FileData& data) {
    std::string error;
    if (!kq3::WriteFile(path, data, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
}

}  // namespace bench
