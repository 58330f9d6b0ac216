// Files with one field broken, from the shared table of damaged files, fail cleanly at the
// call that reads that field: the header at _rdheader, the table at _rdchannel, a channel's
// samples at _rddata for that channel only. A failing call leaves the caller's header, records
// and values as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reader_c_files.h"
#include "reader_test_support.h"
#include "support/malformed_cases.h"

namespace {

using malformed::FailsAt;

class CMalformedFile : public ::testing::Test {
  protected:
    void SetUp() override { path_ = dir_.path("broken.kq3"); }

    reader_test::TempDir dir_;
    std::string path_;
};

TEST_F(CMalformedFile, FailsAtTheCallThatReadsTheBrokenField) {
    char scratch[KQ3_READER_SCRATCH_SIZE];
    for (const malformed::Case& m : malformed::Cases().cases) {
        SCOPED_TRACE(m.name);
        reader_test::WriteBytes(path_, m.bytes);

        FileHeader header;
        std::memset(&header, 0x5A, sizeof header);
        const FileHeader untouched_header = header;
        const int32_t header_result = _rdheader(&header, path_.c_str(), scratch);
        if (m.fails_at == FailsAt::kHeader) {
            EXPECT_NE(header_result, 0);
            EXPECT_EQ(std::memcmp(&header, &untouched_header, sizeof header), 0);
            continue;
        }
        ASSERT_EQ(header_result, 0);

        // Sized from the header, as a caller does.
        std::vector<ChannelRecord> records(static_cast<size_t>(header.channel_count));
        std::memset(records.data(), 0x5A, records.size() * sizeof(ChannelRecord));
        const std::vector<ChannelRecord> untouched_records = records;
        const int32_t table_result = _rdchannel(&header, records.data(), path_.c_str(), scratch);
        if (m.fails_at == FailsAt::kTable) {
            EXPECT_NE(table_result, 0);
            EXPECT_EQ(std::memcmp(records.data(), untouched_records.data(),
                                  records.size() * sizeof(ChannelRecord)),
                      0);
            continue;
        }
        ASSERT_EQ(table_result, 0);

        for (size_t i = 0; i < records.size(); ++i) {
            ChannelRecord& record = records[i];
            record.out_type = KQ3_OUT_FLOAT64;
            const bool bad =
                std::count(m.bad_channels.begin(), m.bad_channels.end(), static_cast<int>(i)) > 0;
            // A bad channel may claim far more points than exist: it must fail before writing.
            std::vector<double> values(bad ? 16 : static_cast<size_t>(record.points), -7.0);
            const int32_t result =
                _rddata(&header, &record, values.data(), path_.c_str(), 1, record.points, scratch);
            if (bad) {
                EXPECT_EQ(m.fails_at, FailsAt::kData);
                EXPECT_NE(result, 0) << "channel " << i;
                EXPECT_EQ(values, std::vector<double>(16, -7.0));
            } else {
                EXPECT_EQ(result, 0) << "channel " << i;
            }
        }
    }
}

}  // namespace
