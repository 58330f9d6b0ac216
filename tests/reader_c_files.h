// Writing files through kq3_write_file and reading them back through the three reader calls,
// for the tests that use libkq3.so as a caller does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kq3/kq3_reader.h"
#include "kq3/kq3_writer_c.h"

namespace reader_test {

struct Channel {
    std::string name;
    std::string unit;
    double dt;
    int32_t stored_type;
    std::vector<double> samples;
};

// The reason on failure, "" on success. flags: KQ3_WRITE_*.
inline std::string WriteChannels(const std::string& path, const std::vector<Channel>& channels,
                                 const char* date = "06-12-2006", const char* time = "14:05:09",
                                 int32_t trigger_point = 101, uint32_t flags = 0) {
    std::vector<kq3_channel_input> described;
    for (const Channel& channel : channels) {
        described.push_back({channel.name.c_str(), channel.unit.c_str(), channel.dt,
                             channel.stored_type, channel.samples.data(),
                             static_cast<int64_t>(channel.samples.size())});
    }
    char error[256] = "";
    const int32_t result =
        kq3_write_file_ex(path.c_str(), date, time, trigger_point, described.data(),
                          static_cast<int32_t>(described.size()), flags, error, sizeof error);
    if (result == 0) return "";
    return error[0] != '\0' ? error : "failed without a reason";
}

// Header and records of a file, read the way a caller does.
struct ReadBack {
    FileHeader header{};
    std::vector<ChannelRecord> records;
};

inline void ReadTables(const std::string& path, ReadBack* read) {
    char scratch[KQ3_READER_SCRATCH_SIZE];
    ASSERT_EQ(_rdheader(&read->header, path.c_str(), scratch), 0);
    read->records.assign(static_cast<size_t>(read->header.channel_count), ChannelRecord{});
    ASSERT_EQ(_rdchannel(&read->header, read->records.data(), path.c_str(), scratch), 0);
    for (ChannelRecord& record : read->records) record.out_type = KQ3_OUT_FLOAT64;
}

inline int32_t ReadData(const std::string& path, const ReadBack& read, size_t index,
                        std::vector<double>* values) {
    char scratch[KQ3_READER_SCRATCH_SIZE];
    ChannelRecord record = read.records.at(index);
    values->assign(static_cast<size_t>(record.points), 0.0);
    return _rddata(&read.header, &record, values->data(), path.c_str(), 1, record.points, scratch);
}

}  // namespace reader_test
