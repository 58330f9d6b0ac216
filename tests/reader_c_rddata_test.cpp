// What the reader calls refuse, before reading anything: wrong arguments, records and headers
// they did not fill, and files that changed or vanished since the tables were read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

using reader_test::ReadBack;

// Each test starts from a small valid file and the header and record that the reader itself filled
// from it. Tests then change one argument, one field or the file, so that a refusal can be put
// down to that change. A fatal failure during SetUp, also one inside ReadTables, keeps the test
// body from running on half-filled tables.
class CReaderCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.path("sound.kq3");
        ASSERT_EQ(reader_test::WriteChannels(
                      path_, {{"Volts", "V", 0.01, KQ3_STORED_INT16, {1.0, 2.0, 3.0, 4.0}}}),
                  "");
        reader_test::ReadTables(path_, &read_);
    }

    // _rddata on channel 0 with the given changes; notes in *wrote whether dest was touched.
    int32_t ReadSpoilt(bool* wrote,
                       const std::function<void(FileHeader*, ChannelRecord*, int32_t* start,
                                                int32_t* count, double** dest)>& spoil) {
        // Copies, so that what spoil changes lasts for this call only and the next case starts
        // again from the sound header and record in read_.
        FileHeader header = read_.header;
        ChannelRecord record = read_.records[0];
        // Eight slots for a channel of four points: a call that wrongly accepted a count of 5 or 8
        // would still write inside the buffer and show up as a changed value. None of the stored
        // samples is -7.0, so any delivered sample differs from the fill.
        std::vector<double> values(8, -7.0);
        // Positions count from 1, so start 1 with count 4 asks for the whole channel.
        int32_t start = 1;
        int32_t count = record.points;
        double* dest = values.data();
        // Runs after all defaults are set, so it can override any of them. Setting dest to null
        // changes only the pointer passed on; values is still there to compare.
        spoil(&header, &record, &start, &count, &dest);
        char scratch[KQ3_READER_SCRATCH_SIZE];
        const int32_t result =
            _rddata(&header, &record, dest, path_.c_str(), start, count, scratch);
        *wrote = values != std::vector<double>(8, -7.0);
        return result;
    }

    reader_test::TempDir dir_;
    std::string path_;
    ReadBack read_;
};

TEST_F(CReaderCalls, RddataRefusesBadArguments) {
    using Spoil = std::function<void(FileHeader*, ChannelRecord*, int32_t*, int32_t*, double**)>;
    // Each entry departs from a valid call in one respect. Where points is changed, count is set
    // to the same 8, so the two agree with each other and comparing them is not enough to refuse
    // the call.
    const std::pair<const char*, Spoil> cases[] = {
        {"start 0", [](FileHeader*, ChannelRecord*, int32_t* s, int32_t*, double**) { *s = 0; }},
        {"start 2", [](FileHeader*, ChannelRecord*, int32_t* s, int32_t*, double**) { *s = 2; }},
        {"count one short",
         [](FileHeader*, ChannelRecord*, int32_t*, int32_t* c, double**) { *c -= 1; }},
        {"count one over",
         [](FileHeader*, ChannelRecord*, int32_t*, int32_t* c, double**) { *c += 1; }},
        {"out_type never set",
         [](FileHeader*, ChannelRecord* r, int32_t*, int32_t*, double**) { r->out_type = 0; }},
        {"out_type 9",
         [](FileHeader*, ChannelRecord* r, int32_t*, int32_t*, double**) { r->out_type = 9; }},
        {"null dest",
         [](FileHeader*, ChannelRecord*, int32_t*, int32_t*, double** d) { *d = nullptr; }},
        {"points changed by the caller",
         [](FileHeader*, ChannelRecord* r, int32_t*, int32_t* c, double**) { *c = r->points = 8; }},
        {"record not filled by _rdchannel",
         [](FileHeader*, ChannelRecord* r, int32_t*, int32_t*, double**) {
             // The public fields keep their valid values, so only the zeroed private bytes can
             // give the record away.
             std::memset(r->reader_private_a, 0, sizeof r->reader_private_a);
         }},
        {"header not filled by _rdheader",
         [](FileHeader* h, ChannelRecord*, int32_t*, int32_t*, double**) {
             std::memset(h->reader_private, 0, sizeof h->reader_private);
         }},
    };
    bool wrote = false;
    for (const auto& [label, spoil] : cases) {
        SCOPED_TRACE(label);
        EXPECT_NE(ReadSpoilt(&wrote, spoil), 0);
        EXPECT_FALSE(wrote) << "a refused call wrote values";
    }
    // The unspoilt call does succeed, so the refusals above are the checks at work.
    EXPECT_EQ(ReadSpoilt(&wrote, [](FileHeader*, ChannelRecord*, int32_t*, int32_t*, double**) {}),
              0);
    // Also proves that the comparison in ReadSpoilt notices a write, without which the
    // EXPECT_FALSE checks in the loop would mean little.
    EXPECT_TRUE(wrote);
}

TEST_F(CReaderCalls, RddataRechecksTheFileAsItIsNow) {
    const reader_test::Bytes sound = reader_test::ReadBytes(path_);
    // Two bytes are the size of one int16 sample. The header and record in read_ still describe
    // the full file, so the call can only fail by looking at the file again.
    reader_test::Bytes shorter(sound.begin(), sound.end() - 2);
    reader_test::WriteBytes(path_, shorter);
    auto no_change = [](FileHeader*, ChannelRecord*, int32_t*, int32_t*, double**) {};
    bool wrote = false;
    EXPECT_NE(ReadSpoilt(&wrote, no_change), 0);
    EXPECT_FALSE(wrote);

    ASSERT_EQ(::unlink(path_.c_str()), 0);
    EXPECT_NE(ReadSpoilt(&wrote, no_change), 0);
    EXPECT_FALSE(wrote);
}

TEST_F(CReaderCalls, HeaderAndTableCallsRefuseBadArguments) {
    char scratch[KQ3_READER_SCRATCH_SIZE];
    FileHeader header{};
    EXPECT_NE(_rdheader(nullptr, path_.c_str(), scratch), 0);
    EXPECT_NE(_rdheader(&header, nullptr, scratch), 0);
    EXPECT_NE(_rdheader(&header, dir_.path("missing.kq3").c_str(), scratch), 0);
    // A path that exists but names a directory must be refused like a missing file.
    EXPECT_NE(_rdheader(&header, dir_.dir().c_str(), scratch), 0);

    ChannelRecord record{};
    EXPECT_NE(_rdchannel(&read_.header, nullptr, path_.c_str(), scratch), 0);
    EXPECT_NE(_rdchannel(&read_.header, &record, nullptr, scratch), 0);
    // A plausible channel count in an otherwise zeroed header must not be enough to get the table
    // read.
    FileHeader never_read{};
    never_read.channel_count = 1;
    EXPECT_NE(_rdchannel(&never_read, &record, path_.c_str(), scratch), 0);

    // The file gained a channel after _rdheader: the caller's array is one record short.
    ASSERT_EQ(reader_test::WriteChannels(path_, {{"a", "", 1, KQ3_STORED_FLOAT64, {1}},
                                                 {"b", "", 1, KQ3_STORED_FLOAT64, {2}}}),
              "");
    std::memset(&record, 0x5A, sizeof record);
    // Unlike never_read, this header was filled by _rdheader, but it still says one channel while
    // the file now holds two.
    EXPECT_NE(_rdchannel(&read_.header, &record, path_.c_str(), scratch), 0);
}

}  // namespace
