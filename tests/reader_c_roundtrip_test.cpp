// Values written with kq3_write_file come back through _rdheader, _rdchannel and _rddata:
// float64 bit for bit, float32 to float precision, integer types within half a quantisation
// step. Channels are long enough to span several read chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

using reader_test::Channel;
using reader_test::ReadBack;
using reader_test::TempDir;

// The result depends only on the arguments, and each value stays within amplitude of centre:
// Wave(n, 6.0, 3.0) lies between -3 and 9.
std::vector<double> Wave(size_t points, double amplitude, double centre) {
    std::vector<double> values(points);
    for (size_t i = 0; i < points; ++i) {
        values[i] = centre + amplitude * std::sin(0.001 * static_cast<double>(i)) *
                                 std::cos(0.0173 * static_cast<double>(i));
    }
    return values;
}

TEST(CRoundTrip, EveryStoredTypeComesBack) {
    TempDir dir;
    const std::string path = dir.path("all.kq3");
    std::vector<double> doubles = Wave(70001, 1e3, 0.5);  // > 2 chunks of 32768
    const double specials[] = {
        std::numeric_limits<double>::quiet_NaN(),  std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),  -0.0,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
    // The six values land at indices 32766 to 32771, across the chunk boundary at 32768: infinity
    // ends the first chunk and negative infinity begins the second.
    std::copy(std::begin(specials), std::end(specials), doubles.begin() + 32766);
    std::vector<double> floats = Wave(70001, 3.0, -1.0);
    // Rounding to float first leaves samples that float32 holds exactly, so this channel too can
    // be compared bit for bit below.
    for (double& value : floats) value = static_cast<float>(value);
    const std::vector<Channel> written = {
        {std::string(47, 'L'), std::string(15, 'u'), 0.001, KQ3_STORED_FLOAT64, doubles},
        {"Seat Angle", "deg", 0.002, KQ3_STORED_FLOAT32, floats},
        {"Airbag Pressure", "bar", 0.0005, KQ3_STORED_INT32, Wave(140001, 2.5, 1.2)},
        {"Belt Force", "kN", 0.25, KQ3_STORED_INT16, Wave(140001, 6.0, 3.0)},  // > 1 chunk
    };
    ASSERT_EQ(reader_test::WriteChannels(path, written, "12-31-1999", "23:59:59", 4), "");

    ReadBack read;
    char scratch[KQ3_READER_SCRATCH_SIZE];
    ASSERT_EQ(_rdheader(&read.header, path.c_str(), scratch), 0);
    EXPECT_STREQ(read.header.date_text, "12-31-1999");
    EXPECT_STREQ(read.header.time_text, "23:59:59");
    EXPECT_EQ(read.header.trigger_point, 4);
    ASSERT_EQ(read.header.channel_count, 4);
    read.records.assign(4, ChannelRecord{});
    // 99 is a marker that the loop below looks for. The table needs one record per channel before
    // the call, since _rdchannel gets only a bare pointer to it.
    for (ChannelRecord& record : read.records) record.out_type = 99;
    ASSERT_EQ(_rdchannel(&read.header, read.records.data(), path.c_str(), scratch), 0);

    for (size_t i = 0; i < written.size(); ++i) {
        const Channel& channel = written[i];
        SCOPED_TRACE(channel.name);
        ChannelRecord& record = read.records[i];
        EXPECT_EQ(record.out_type, 99) << "_rdchannel must leave out_type to the caller";
        EXPECT_STREQ(record.name, channel.name.c_str());
        EXPECT_EQ(record.points, static_cast<int32_t>(channel.samples.size()));
        const double dt = record.dt;  // a copy: the packed field may be misaligned for a reference
        EXPECT_EQ(dt, channel.dt);
        // record refers into read.records, so this replaces the marker in the table that ReadData
        // is handed; it has to happen before that call.
        record.out_type = KQ3_OUT_FLOAT64;

        std::vector<double> values;
        ASSERT_EQ(reader_test::ReadData(path, read, i, &values), 0);
        ASSERT_EQ(values.size(), channel.samples.size());
        if (channel.stored_type == KQ3_STORED_FLOAT64 ||
            channel.stored_type == KQ3_STORED_FLOAT32) {
            // memcmp and not ==, since NaN differs from itself and -0.0 equals 0.0: == would fail
            // on the first and miss a lost sign on the second.
            EXPECT_EQ(
                std::memcmp(values.data(), channel.samples.data(), values.size() * sizeof(double)),
                0);
            continue;
        }
        const auto [low, high] =
            std::minmax_element(channel.samples.begin(), channel.samples.end());
        const double raw_steps = channel.stored_type == KQ3_STORED_INT16 ? 65534.0 : 4294967294.0;
        // Rounding to the nearest raw step costs at most half a step. With 65534 steps (twice
        // 32767), a span of 12 gives 12 / 65534 / 2, about 0.0000916.
        const double half_step = (*high - *low) / raw_steps / 2;
        double worst = 0;
        for (size_t k = 0; k < values.size(); ++k) {
            worst = std::max(worst, std::fabs(values[k] - channel.samples[k]));
        }
        // The small factor leaves room for floating-point rounding in the scaling and in half_step
        // itself.
        EXPECT_LE(worst, half_step * (1 + 1e-6));
    }
}

TEST(CRoundTrip, FileWithoutChannels) {
    TempDir dir;
    const std::string path = dir.path("empty.kq3");
    ASSERT_EQ(reader_test::WriteChannels(path, {}), "");
    FileHeader header{};
    char scratch[KQ3_READER_SCRATCH_SIZE];
    ASSERT_EQ(_rdheader(&header, path.c_str(), scratch), 0);
    EXPECT_EQ(header.channel_count, 0);
    EXPECT_EQ(header.trigger_point, 101);
    // With no channels there is no record to fill, so a null table must be accepted.
    EXPECT_EQ(_rdchannel(&header, nullptr, path.c_str(), scratch), 0);
}

TEST(CRoundTrip, ChannelWithoutPoints) {
    TempDir dir;
    const std::string path = dir.path("zero.kq3");
    // The empty channel comes first, so its zero samples must not shift where the next channel's
    // data is found.
    const std::vector<Channel> written = {
        {"Empty", "V", 0.001, KQ3_STORED_INT16, {}},
        {"After", "V", 0.001, KQ3_STORED_FLOAT64, {4.0, 5.0}},
    };
    ASSERT_EQ(reader_test::WriteChannels(path, written), "");
    ReadBack read;
    reader_test::ReadTables(path, &read);
    ASSERT_EQ(read.records[0].points, 0);
    char scratch[KQ3_READER_SCRATCH_SIZE];
    // Zero points leave nothing to deliver, so the call must succeed with a null output pointer.
    EXPECT_EQ(_rddata(&read.header, &read.records[0], nullptr, path.c_str(), 1, 0, scratch), 0);
    std::vector<double> values;
    ASSERT_EQ(reader_test::ReadData(path, read, 1, &values), 0);
    EXPECT_EQ(values, (std::vector<double>{4.0, 5.0}));
}

}  // namespace
