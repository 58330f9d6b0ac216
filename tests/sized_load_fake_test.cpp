// The sized loads over a scripted reader: a failed read in the middle of a load, and a table
// with a negative point count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadkq/loadkq_ext.h"
#include "support/fake_reader.h"
#include "support/test_env.h"

namespace {

constexpr double kUnwritten = -12345.0;
const char* const kPath = "scripted.kq3";

class SizedFakeTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        fake::script() = fake::ScriptOfCounts({4, 3, 5, 2});
        load.data = data.data();
        load.data_capacity = data.size();
        load.points = points.data();
        load.points_capacity = points.size();
        load.names = names;
        load.names_capacity = sizeof names;
        load.channel_count = -1;
    }
    std::vector<double> data = std::vector<double>(64, kUnwritten);
    std::vector<int32_t> points = std::vector<int32_t>(8, -77);
    char names[32] = "untouched";
    kq_load load{};
    kq_error error{};
};

// What a failing multi-channel load leaves: the channels before the failing one and their
// counts, the failing channel's count, nothing after it, no names and no record fields.
TEST_F(SizedFakeTest, AFailedReadLeavesTheEarlierChannelsAndStops) {
    fake::script().failing_channel = 2;
    fake::script().fill_on_failure = kUnwritten;
    EXPECT_EQ(kq_load_all(&load, KQ_WITH_TIME, kPath, &error), KQ_E_READ_FAILED);
    EXPECT_STREQ(error.message, "Failed to load 2th channel 'C2' data !");
    EXPECT_EQ(std::vector<double>(data.begin(), data.begin() + 7),
              (std::vector<double>{0, 1, 2, 3, 1000, 1001, 1002}));
    for (size_t i = 7 + 5; i < data.size(); ++i) EXPECT_EQ(data[i], kUnwritten) << i;
    EXPECT_EQ(std::vector<int32_t>(points.begin(), points.begin() + 4),
              (std::vector<int32_t>{4, 3, 5, -77}));
    EXPECT_STREQ(names, "untouched");
    EXPECT_EQ(load.channel_count, -1);
    EXPECT_EQ(fake::script().reads, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Failed to load 2th channel 'C2' data !"});
    EXPECT_EQ(recorder.boxes.size(), 0u);
}

TEST_F(SizedFakeTest, ANegativePointCountFailsTheLoadBeforeAnythingIsWritten) {
    fake::script().channels[1].points = -1;
    EXPECT_EQ(kq_load_all(&load, 0, kPath, &error), KQ_E_BAD_TABLE);
    EXPECT_EQ(std::string(error.message),
              std::string("Channel 1 of file ") + kPath + " has a negative point count (-1) !");
    EXPECT_EQ(data[0], kUnwritten);
    EXPECT_EQ(points[0], -77);
    EXPECT_TRUE(fake::script().reads.empty());
    // A load that does not choose the channel does not mind it.
    EXPECT_EQ(kq_load_index(&load, 2, 0, kPath, &error), KQ_OK);
    EXPECT_EQ(points[0], 5);
    // The information reports it as it stands and counts it as no samples.
    kq_file_info info{};
    int32_t counts[4];
    EXPECT_EQ(kq_get_file_info(&info, counts, 4, nullptr, 0, kPath, &error), KQ_OK);
    EXPECT_EQ(counts[1], -1);
    EXPECT_EQ(info.total_points, 4u + 5u + 2u);
}

}  // namespace
