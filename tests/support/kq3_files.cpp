#include "kq3_files.h"

#include <gtest/gtest.h>

namespace testenv {

kq3::FileData FileOf(const std::vector<std::string>& names, const std::vector<int>& counts) {
    kq3::FileData data;
    data.date_text = "06-12-2006";
    data.time_text = "14:05:09";
    data.trigger_point = 1;
    for (size_t i = 0; i < names.size(); ++i) {
        kq3::ChannelData channel;
        channel.name = names[i];
        channel.unit = "V";
        channel.dt = 0.5 * static_cast<double>(i + 1);
        for (int k = 0; k < counts.at(i); ++k) channel.samples.push_back(1000.0 * i + k);
        data.channels.push_back(channel);
    }
    return data;
}

void Write(const std::string& path, const kq3::FileData& data) {
    // The tests feed the loader the odd dates, times and trigger points that a file from
    // elsewhere may hold, which the writer would otherwise refuse.
    kq3::WriteOptions options;
    options.check_values = false;
    std::string error;
    ASSERT_EQ(kq3::WriteFileChecked(path, data, options, &error), KQ3_OK) << error;
}

void WriteWithoutChecksums(const std::string& path, const kq3::FileData& data) {
    kq3::WriteOptions options;
    options.check_values = false;
    options.checksums = false;
    std::string error;
    ASSERT_EQ(kq3::WriteFileChecked(path, data, options, &error), KQ3_OK) << error;
}

}  // namespace testenv
