// The file handle on the shared table of damaged files: it opens exactly the files that
// kq3_describe accepts, with the same defect, and reads from them what the reader calls read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kq3/kq3.h"
#include "kq3/kq3_reader.h"
#include "reader_test_support.h"
#include "support/malformed_cases.h"

namespace {

// Takes the code and defect that kq3_describe gives for each damaged file as the expected answer,
// then opens the same bytes from memory and by path, with and without KQ3_OPEN_NO_VERIFY. A
// refused opening must leave a null handle and an identical defect record. A file that opens with
// nothing skipped is read channel by channel through the handle and through _rdheader, _rdchannel
// and _rddata, and the samples must agree bit for bit.
TEST(MalformedHandle, OpensWhatDescribeAcceptsAndReadsWhatTheReaderCallsRead) {
    reader_test::TempDir dir;
    const std::string path = dir.path("broken.kq3");
    for (const malformed::Case& c : malformed::Cases().cases) {
        SCOPED_TRACE(c.name);
        reader_test::WriteBytes(path, c.bytes);
        kq3_defect described;
        const kq3_error describe_code = kq3_describe(path.c_str(), nullptr, &described);
        // Opening verifies the header and table checksums as kq3_describe does; skipping
        // them leaves the field checks alone.
        kq3_defect checked;
        kq3_check(path.c_str(), KQ3_CHECK_QUICK, &checked);
        const bool table_checksum = describe_code == KQ3_ERR_CHECKSUM;
        for (const uint32_t flags : {0u, unsigned{KQ3_OPEN_NO_VERIFY}})
            for (const bool by_path : {false, true}) {
                SCOPED_TRACE(by_path ? "path" : "memory");
                SCOPED_TRACE(flags);
                const bool skipped = table_checksum && flags != 0;
                // Only a checksum failure depends on the flag: such a case expects
                // KQ3_ERR_CHECKSUM with flags 0 and KQ3_OK with KQ3_OPEN_NO_VERIFY. Other cases
                // expect the same code both times.
                const kq3_error expected = skipped ? KQ3_OK : describe_code;
                const kq3_defect& expected_defect = described;
                kq3_file* file = nullptr;
                kq3_defect defect;
                const kq3_error opened = by_path ? kq3_open(path.c_str(), flags, &file, &defect)
                                                 : kq3_open_memory(c.bytes.data(), c.bytes.size(),
                                                                   flags, &file, &defect);
                ASSERT_EQ(opened, expected) << defect.message;
                if (opened != KQ3_OK) {
                    EXPECT_EQ(file, nullptr);
                    // The records are compared as raw bytes and neither is initialized here, so
                    // the library has to fill them completely, including what follows the
                    // message's terminator.
                    EXPECT_EQ(std::memcmp(&defect, &expected_defect, sizeof defect), 0)
                        << defect.message << " / " << expected_defect.message;
                    continue;
                }
                if (skipped) {
                    // Opened without the checksums that the reader calls verify.
                    kq3_close(file);
                    continue;
                }
                // A file that passes every opening check must be one the table marks as failing
                // nowhere. This check does not stop the test, so the branch below closes the
                // handle and moves on to the next combination.
                EXPECT_EQ(c.fails_at, malformed::FailsAt::kNothing);
                if (c.fails_at != malformed::FailsAt::kNothing) {
                    kq3_close(file);
                    continue;
                }
                // Every channel as the three reader calls load it.
                const kq3_file_info* info = kq3_file_description(file);
                char scratch[KQ3_READER_SCRATCH_SIZE];
                FileHeader header{};
                // The order matters: _rdheader supplies the count that sizes records, _rdchannel
                // fills them, and _rddata needs both the header and a filled record.
                ASSERT_EQ(_rdheader(&header, path.c_str(), scratch), 0);
                ASSERT_EQ(header.channel_count, info->channel_count);
                std::vector<ChannelRecord> records(static_cast<size_t>(header.channel_count));
                ASSERT_EQ(_rdchannel(&header, records.data(), path.c_str(), scratch), 0);
                for (int32_t i = 0; i < info->channel_count; ++i) {
                    ChannelRecord& record = records[static_cast<size_t>(i)];
                    // Asks for doubles before the samples are loaded, so that the output fits the
                    // vector and has the same layout as what kq3_read_values delivers.
                    record.out_type = KQ3_OUT_FLOAT64;
                    std::vector<double> loaded(static_cast<size_t>(record.points));
                    // Samples are numbered from 1 here and from 0 in kq3_read_values; both calls
                    // cover the whole channel.
                    ASSERT_EQ(_rddata(&header, &record, loaded.data(), path.c_str(), 1,
                                      record.points, scratch),
                              0);
                    std::vector<double> read(loaded.size());
                    ASSERT_EQ(kq3_read_values(file, i, 0, record.points, read.data(), &defect),
                              KQ3_OK)
                        << defect.message;
                    // Comparing bytes lets equal NaN patterns match and tells -0.0 from 0.0, which
                    // == would not. An empty channel is accepted first because data() of an empty
                    // vector may be null, which memcmp must not be given.
                    EXPECT_TRUE(read.empty() ||
                                std::memcmp(read.data(), loaded.data(), read.size() * 8) == 0)
                        << i;
                }
                kq3_close(file);
            }
    }
}

}  // namespace
