// The file handle of kq3/kq3.h as a C caller uses it: the three ways to open one, ranged reads
// against the reader calls' whole loads, the range checks, the checksums, and sources that
// fail or end early.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kq3/kq3.h"
#include "kq3/kq3_format.h"
#include "reader_c_files.h"
#include "reader_c_handle_files.h"
#include "reader_test_support.h"

namespace {

using handle_test::ChoppySource;
using handle_test::SameBits;
using reader_test::Bytes;

// unique_ptr calls this deleter only for a non-null pointer, so a Handle left empty by a failed
// open closes nothing.
struct Closer {
    void operator()(kq3_file* file) const { kq3_close(file); }
};
using Handle = std::unique_ptr<kq3_file, Closer>;

// Checks with EXPECT, not ASSERT, because a fatal assertion needs a function that returns void.
// After a failed open the test goes on with whatever pointer the call left, so callers that
// dereference the handle in a loop check it for null first.
Handle OpenPath(const std::string& path, uint32_t flags = 0) {
    kq3_file* file = nullptr;
    kq3_defect defect;
    EXPECT_EQ(kq3_open(path.c_str(), flags, &file, &defect), KQ3_OK) << defect.message;
    return Handle(file);
}

// Builds one file per test and three references taken from it: the loads of the older reader
// calls, the raw bytes, and the path. Tests hold their handles as locals, which close before the
// fixture's members are destroyed.
class HandleTest : public ::testing::Test {
  protected:
    // The file has to be written before the other two members can be filled from it. A fatal
    // failure here makes gtest skip the test body, so no test runs on a file that could not be
    // written.
    void SetUp() override {
        path_ = dir_.path("every.kq3");
        ASSERT_EQ(reader_test::WriteChannels(path_, handle_test::EveryType()), "");
        loads_ = handle_test::WholeLoads(path_);
        bytes_ = reader_test::ReadBytes(path_);
    }

    // Every way to open the file: by path, on its bytes in memory, and through a callback
    // that gives a few bytes a call.
    std::vector<std::pair<std::string, Handle>> EveryOpening(uint32_t flags = 0) {
        std::vector<std::pair<std::string, Handle>> handles;
        handles.emplace_back("path", OpenPath(path_, flags));
        kq3_file* file = nullptr;
        EXPECT_EQ(kq3_open_memory(bytes_.data(), bytes_.size(), flags, &file, nullptr), KQ3_OK);
        handles.emplace_back("memory", Handle(file));
        // The context is a member because the handle passes its address to ReadAt in later reads,
        // after this function has returned. A second call in the same test overwrites it, with the
        // same contents.
        choppy_ = ChoppySource{bytes_.data(), bytes_.size(), 1000};
        // Cleared so that an open that failed without touching the pointer could not put the
        // memory handle's file into a second Handle and close it twice.
        file = nullptr;
        EXPECT_EQ(
            kq3_open_source(&ChoppySource::ReadAt, &choppy_, bytes_.size(), flags, &file, nullptr),
            KQ3_OK);
        handles.emplace_back("callback", Handle(file));
        return handles;
    }

    // Declared first, so it is destroyed last, after the members that refer to what lies in the
    // directory.
    reader_test::TempDir dir_;
    std::string path_;
    // Indexed by channel, in the order of EveryType; the last one, channel 4, is empty.
    std::vector<std::vector<double>> loads_;
    // The undamaged file image. It serves as the memory source and as the expected stored bytes;
    // tests that need damage change a copy.
    Bytes bytes_;
    ChoppySource choppy_;
};

// The description through a handle is kq3_describe's, field for field, from every source.
TEST_F(HandleTest, DescriptionIsTheDescribeCallsFromEverySource) {
    kq3_file_info* described = nullptr;
    ASSERT_EQ(kq3_describe(path_.c_str(), &described, nullptr), KQ3_OK);
    for (auto& [source, handle] : EveryOpening()) {
        ASSERT_NE(handle, nullptr) << source;
        const kq3_file_info* info = kq3_file_description(handle.get());
        ASSERT_NE(info, nullptr);
        // The comparison stops before the channels member, and the entries are compared by content
        // below. memcmp takes in any padding too, so both descriptions must agree in those bytes
        // as well.
        EXPECT_EQ(std::memcmp(info, described, offsetof(kq3_file_info, channels)), 0) << source;
        // Fatal, since the lines below read five entries and would run past a shorter table.
        ASSERT_EQ(info->channel_count, 5);
        EXPECT_EQ(std::memcmp(info->channels, described->channels, 5 * sizeof(kq3_channel_info)), 0)
            << source;
        EXPECT_STREQ(info->channels[3].name, "i16");
        EXPECT_EQ(info->channels[3].data_size, 300003u * 2);
        EXPECT_EQ(info->file_size, bytes_.size());
    }
    // The description from kq3_describe belongs to the caller and is freed here; the one obtained
    // from a handle is not freed by the test.
    kq3_free_file_info(described);
    EXPECT_EQ(kq3_file_description(nullptr), nullptr);
}

// Ranges at the edges and across the reader's chunks give the whole load's bits, for every
// stored type and every source.
TEST_F(HandleTest, RangesAreTheWholeLoadsBits) {
    for (auto& [source, handle] : EveryOpening()) {
        ASSERT_NE(handle, nullptr) << source;
        for (int32_t c = 0; c < 5; ++c) {
            const std::vector<double>& whole = loads_[static_cast<size_t>(c)];
            const auto points = static_cast<int64_t>(whole.size());
            // Derived from the length where possible: for the int16 channel's 300003 points, the
            // thirds entry reads 150001 values from 100001. The fixed pair 131071+131074 starts
            // one sample before 131072 and ends one past 262144, twice that number.
            const std::vector<std::pair<int64_t, int64_t>> ranges = {
                {0, points}, {0, 1}, {points - 1, 1}, {points / 3, points / 2}, {1, points - 2},
                {points, 0}, {0, 0}, {32767, 65536},  {131071, 131074},         {7, 3}};
            for (const auto& [first, count] : ranges) {
                // Drops the ranges that do not fit this channel. 32767+65536 ends at 98303, beyond
                // the 70001 points of the float32 channel, so both long fixed ranges run on the
                // int16 channel alone. For the empty channel just the 0+0 ranges remain.
                if (first < 0 || count < 0 || first + count > points) continue;
                // The extra element at the end is a guard: it must still be -7.0 after the read.
                // It also gives a count of 0 a real destination pointer.
                std::vector<double> got(static_cast<size_t>(count) + 1, -7.0);
                kq3_defect defect;
                ASSERT_EQ(kq3_read_values(handle.get(), c, first, count, got.data(), &defect),
                          KQ3_OK)
                    << source << " channel " << c << " " << first << "+" << count << ": "
                    << defect.message;
                EXPECT_TRUE(SameBits(got.data(), whole.data() + first, static_cast<size_t>(count)))
                    << source << " channel " << c << " " << first << "+" << count;
                EXPECT_EQ(got.back(), -7.0) << "written past the range";
            }
        }
    }
}

// The stored bytes of a range are the file's bytes at that place.
TEST_F(HandleTest, StoredBytesAreTheFilesBytes) {
    Handle handle = OpenPath(path_);
    const kq3_file_info* info = kq3_file_description(handle.get());
    // Stops before channel 4, which is empty and has no samples 5 to 1004.
    for (int32_t c = 0; c < 4; ++c) {
        const kq3_channel_info& channel = info->channels[c];
        const size_t size = kq3::SampleSize(static_cast<uint32_t>(channel.stored_type));
        const int64_t first = 5, count = 1000;
        std::vector<unsigned char> got(static_cast<size_t>(count) * size + 1, 0xEE);
        ASSERT_EQ(
            kq3_read_stored(handle.get(), c, first, count, got.data(), got.size() - 1, nullptr),
            KQ3_OK);
        // Positions count in samples, file offsets in bytes. For int16, sample 5 starts 10 bytes
        // after data_offset and the 1000 samples take 2000 bytes; the guard byte is left out of
        // the comparison.
        EXPECT_EQ(std::memcmp(got.data(), bytes_.data() + channel.data_offset + first * size,
                              got.size() - 1),
                  0)
            << c;
        EXPECT_EQ(got.back(), 0xEE);
        // One byte short of the range: refused, nothing written.
        std::vector<unsigned char> small(got.size() - 2, 0xEE);
        kq3_defect defect;
        // For int16 the buffer has 1999 bytes where 2000 are needed. The call must refuse the
        // whole request, not fill in the 999 samples that would fit.
        EXPECT_EQ(
            kq3_read_stored(handle.get(), c, first, count, small.data(), small.size(), &defect),
            KQ3_ERR_ARGUMENT);
        EXPECT_STREQ(defect.field, "dest_size");
        EXPECT_EQ(small, std::vector<unsigned char>(small.size(), 0xEE));
    }
}

// A range outside the channel is an argument error that names the range and the channel's
// length and writes nothing; so is a channel outside the table.
TEST_F(HandleTest, RangesOutsideTheChannelAreRefusedUntouched) {
    Handle handle = OpenPath(path_);
    const int64_t points = 40000;  // channel 0
    // The INT64_MAX rows make first + count overflow, so a check that adds the two before
    // comparing could let them through. An empty range is valid up to and including the end:
    // 40000+0 is accepted by the range test above, but 40001+0 is refused here.
    const std::vector<std::pair<int64_t, int64_t>> bad = {
        {points, 1},     {points - 1, 2}, {0, points + 1}, {-1, 1},       {0, -1},
        {points + 1, 0}, {INT64_MAX, 1},  {1, INT64_MAX},  {INT64_MIN, 0}};
    for (const auto& [first, count] : bad) {
        std::vector<double> dest(8, -7.0);
        kq3_defect defect;
        EXPECT_EQ(kq3_read_values(handle.get(), 0, first, count, dest.data(), &defect),
                  KQ3_ERR_ARGUMENT)
            << first << "+" << count;
        EXPECT_EQ(defect.code, KQ3_ERR_ARGUMENT);
        EXPECT_EQ(defect.channel, 0);
        EXPECT_STREQ(defect.channel_name, "f64");
        EXPECT_STREQ(defect.field, "range");
        // The message must carry the caller's own first value in decimal, negative sign included,
        // next to the channel's length.
        EXPECT_NE(std::string(defect.message).find(std::to_string(first)), std::string::npos)
            << defect.message;
        EXPECT_NE(std::string(defect.message).find("40000"), std::string::npos) << defect.message;
        EXPECT_EQ(dest, std::vector<double>(8, -7.0));
        unsigned char stored[16];
        EXPECT_EQ(kq3_read_stored(handle.get(), 0, first, count, stored, sizeof stored, nullptr),
                  KQ3_ERR_ARGUMENT);
    }
    kq3_defect defect;
    double value = 0;
    // The table has five channels, so 5 is the first index past its end.
    for (const int32_t channel : {-1, 5, INT32_MAX}) {
        EXPECT_EQ(kq3_read_values(handle.get(), channel, 0, 1, &value, &defect), KQ3_ERR_ARGUMENT);
        EXPECT_STREQ(defect.field, "channel");
        EXPECT_EQ(kq3_verify_channel(handle.get(), channel, nullptr), KQ3_ERR_ARGUMENT);
    }
    // Count 0 needs no destination; any other count does.
    EXPECT_EQ(kq3_read_values(handle.get(), 0, 3, 0, nullptr, nullptr), KQ3_OK);
    // Position 0 of the empty channel is its end, and so a valid place for an empty range.
    EXPECT_EQ(kq3_read_values(handle.get(), 4, 0, 0, nullptr, nullptr), KQ3_OK);
    EXPECT_EQ(kq3_read_values(handle.get(), 0, 3, 1, nullptr, nullptr), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_read_values(nullptr, 0, 0, 1, &value, &defect), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_read_stored(nullptr, 0, 0, 1, &value, 8, nullptr), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_verify_channel(nullptr, 0, nullptr), KQ3_ERR_ARGUMENT);
}

TEST_F(HandleTest, OpenRefusesBadArguments) {
    // Starts as a non-null junk value, so the null check after the first refused open proves that
    // the call itself cleared the pointer.
    kq3_file* file = reinterpret_cast<kq3_file*>(&file);
    kq3_defect defect;
    EXPECT_EQ(kq3_open(nullptr, 0, &file, &defect), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(kq3_open(path_.c_str(), 0, nullptr, &defect), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_open(path_.c_str(), 4, &file, &defect), KQ3_ERR_ARGUMENT);
    // A null block is an argument error only when its size is not 0. With size 0 it counts as an
    // empty block and fails later, on its contents.
    EXPECT_EQ(kq3_open_memory(nullptr, 10, 0, &file, &defect), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_open_source(nullptr, nullptr, 10, 0, &file, &defect), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(file, nullptr);
    // An empty block is no .kq3 file.
    EXPECT_EQ(kq3_open_memory(nullptr, 0, 0, &file, &defect), KQ3_ERR_NOT_KQ3);
    EXPECT_EQ(kq3_open(dir_.path("missing.kq3").c_str(), 0, &file, &defect), KQ3_ERR_OPEN);
    // A failed open of a path also passes on the system's error number.
    EXPECT_NE(defect.system_error, 0);
    EXPECT_EQ(file, nullptr);
    // Closing null must do nothing, as with free; the test passes by getting past this call.
    kq3_close(nullptr);
}

// A block cut short anywhere gives the defect kq3_describe gives for the file cut there.
TEST_F(HandleTest, ABlockCutShortFailsAsTheFileCutShort) {
    const std::string cut = dir_.path("cut.kq3");
    // The sizes sit on and next to boundaries: 63 and 64, then 64 + 128 * 5 - 1 = 703, one byte
    // short of five 128-byte pieces after the first 64. The last two cut further on, down to a
    // single missing byte at the end.
    for (const size_t size : {size_t{0}, size_t{5}, size_t{63}, size_t{64},
                              size_t{64 + 128 * 5 - 1}, bytes_.size() / 2, bytes_.size() - 1}) {
        reader_test::WriteBytes(cut,
                                Bytes(bytes_.begin(), bytes_.begin() + static_cast<long>(size)));
        kq3_defect described;
        const kq3_error expected = kq3_describe(cut.c_str(), nullptr, &described);
        // Fatal, because an expected result of KQ3_OK would turn the comparisons below into a
        // check that the cut block opens.
        ASSERT_NE(expected, KQ3_OK) << size;
        kq3_file* file = nullptr;
        kq3_defect defect;
        EXPECT_EQ(kq3_open_memory(bytes_.data(), size, 0, &file, &defect), expected) << size;
        EXPECT_EQ(file, nullptr);
        EXPECT_STREQ(defect.message, described.message) << size;
        EXPECT_STREQ(defect.channel_name, described.channel_name) << size;
        EXPECT_EQ(defect.channel, described.channel) << size;
    }
}

// A callback that fails or ends early, midway through the samples, fails the read with
// KQ3_ERR_READ; the ranges before that point still read.
TEST_F(HandleTest, ACallbackThatFailsMidwayFailsTheRead) {
    kq3_file_info* info = nullptr;
    ASSERT_EQ(kq3_describe(path_.c_str(), &info, nullptr), KQ3_OK);
    // Copied by value because the description is freed on the next line, while the offsets and the
    // length are used throughout the loop.
    const kq3_channel_info channel = info->channels[3];  // int16, three chunks
    kq3_free_file_info(info);
    for (const bool end_early : {false, true}) {
        // The int16 channel has 600006 bytes, so the source stops 300003 bytes into it: 150001
        // whole samples and one byte of the next. ReadAt shortens a read that crosses this point
        // and fails on the following call. The source is declared before the handle, so the handle
        // closes first.
        ChoppySource source{bytes_.data(), bytes_.size(), 1 << 20,
                            channel.data_offset + channel.data_size / 2, end_early};
        kq3_file* file = nullptr;
        ASSERT_EQ(kq3_open_source(&ChoppySource::ReadAt, &source, bytes_.size(), 0, &file, nullptr),
                  KQ3_OK);
        Handle handle(file);
        std::vector<double> dest(static_cast<size_t>(channel.points));
        kq3_defect defect;
        EXPECT_EQ(kq3_read_values(file, 3, 0, channel.points, dest.data(), &defect), KQ3_ERR_READ);
        EXPECT_EQ(defect.channel, 3);
        EXPECT_STREQ(defect.channel_name, "i16");
        EXPECT_STREQ(defect.section, "data");
        // These ten samples lie wholly past the failing point. They need 20 bytes, and the 80
        // offered show that a larger destination is accepted.
        EXPECT_EQ(kq3_read_stored(file, 3, channel.points - 10, 10, dest.data(), 80, nullptr),
                  KQ3_ERR_READ);
        // Samples that cannot be read are a read error, not a checksum mismatch.
        EXPECT_EQ(kq3_verify_channel(file, 3, nullptr), KQ3_ERR_READ);
        // Uses the same handle after three failed calls: a failure must not spoil it for ranges
        // the source can still deliver.
        ASSERT_EQ(kq3_read_values(file, 3, 0, 1000, dest.data(), nullptr), KQ3_OK);
        EXPECT_TRUE(SameBits(dest.data(), loads_[3].data(), 1000));
    }
    // A callback that claims more than it was asked for is a failure too.
    struct Liar {
        // Believing this count would have the reader treat a byte beyond its buffer as filled. The
        // open below already has to read through the callback, so the failure shows there.
        static int64_t KQ3_CALL ReadAt(void*, uint64_t, void*, size_t size) {
            return static_cast<int64_t>(size) + 1;
        }
    };
    kq3_file* file = nullptr;
    EXPECT_EQ(kq3_open_source(&Liar::ReadAt, nullptr, bytes_.size(), 0, &file, nullptr),
              KQ3_ERR_READ);
    EXPECT_EQ(file, nullptr);
}

// Damage that leaves every field plausible is caught at open by the checksums, naming the
// entry or the header; KQ3_OPEN_NO_VERIFY opens it anyway.
TEST_F(HandleTest, OpenVerifiesTheHeaderAndTableChecksums) {
    // Precondition for the cases below: in a file without checksums their damage would go
    // unnoticed, as the end of this test shows.
    ASSERT_EQ(kq3::kFlagChecksums & reader_test::GetLittle<uint32_t>(bytes_, kq3::kHeaderFlags),
              kq3::kFlagChecksums);
    struct Case {
        size_t at;
        const char* section;
        int32_t channel;
        const char* field;
    };
    // Channel -1 marks damage that belongs to no channel, here in the header. The table rows step
    // over whole entries, so 2 * kEntrySize lands in the entry of channel 2.
    const Case cases[] = {
        {kq3::kHeaderTriggerPoint, "header", -1, "header_checksum"},
        {kq3::kHeaderSize + 2 * kq3::kEntrySize + kq3::kEntryUnit, "table", 2, "entry_checksum"},
        {kq3::kHeaderSize + 4 * kq3::kEntrySize + kq3::kEntryDt, "table", 4, "entry_checksum"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that exactly one bit differs from the good file.
        Bytes damaged = bytes_;
        damaged[c.at] ^= 0x01;
        kq3_file* file = nullptr;
        kq3_defect defect;
        EXPECT_EQ(kq3_open_memory(damaged.data(), damaged.size(), 0, &file, &defect),
                  KQ3_ERR_CHECKSUM)
            << c.at;
        EXPECT_EQ(file, nullptr);
        EXPECT_STREQ(defect.section, c.section);
        EXPECT_EQ(defect.channel, c.channel);
        EXPECT_STREQ(defect.field, c.field);
        // The same defect as kq3_check's.
        const std::string path = dir_.path("damaged.kq3");
        reader_test::WriteBytes(path, damaged);
        kq3_defect checked;
        EXPECT_EQ(kq3_check(path.c_str(), KQ3_CHECK_QUICK, &checked), KQ3_ERR_CHECKSUM);
        EXPECT_STREQ(defect.message, checked.message);
        EXPECT_STREQ(defect.channel_name, checked.channel_name);
        // Skipped on request; the describe call verifies as opening does.
        ASSERT_EQ(
            kq3_open_memory(damaged.data(), damaged.size(), KQ3_OPEN_NO_VERIFY, &file, &defect),
            KQ3_OK);
        kq3_close(file);
        EXPECT_EQ(kq3_describe(path.c_str(), nullptr, nullptr), KQ3_ERR_CHECKSUM);
    }
    // A file without checksums opens without a check.
    const std::string plain = dir_.path("plain.kq3");
    ASSERT_EQ(reader_test::WriteChannels(plain, handle_test::EveryType(), "06-12-2006", "14:05:09",
                                         101, KQ3_WRITE_NO_CHECKSUMS),
              "");
    Bytes damaged = reader_test::ReadBytes(plain);
    // The same kind of single-bit damage as above, now with no checksum to reveal it.
    damaged[kq3::kHeaderDate] ^= 0x01;
    kq3_file* file = nullptr;
    ASSERT_EQ(kq3_open_memory(damaged.data(), damaged.size(), 0, &file, nullptr), KQ3_OK);
    // KQ3_OK here means that there was nothing to compare, not that the samples were found intact.
    EXPECT_EQ(kq3_verify_channel(file, 0, nullptr), KQ3_OK);
    kq3_close(file);
}

// With KQ3_OPEN_VERIFY_DATA a read of a whole channel verifies its samples as it reads them,
// as kq3_verify_channel does on request; a part of a channel is never verified.
TEST_F(HandleTest, WholeChannelReadsVerifyOnRequest) {
    kq3_file_info* info = nullptr;
    ASSERT_EQ(kq3_describe(path_.c_str(), &info, nullptr), KQ3_OK);
    // The empty channel has no last sample to damage, so it is left out here and covered by the
    // loop over the other channels.
    for (int32_t c = 0; c < 4; ++c) {
        const kq3_channel_info channel = info->channels[c];
        Bytes damaged = bytes_;
        const size_t sample = kq3::SampleSize(static_cast<uint32_t>(channel.stored_type));
        // Flips one bit in the first byte of the last sample: for int16, at 300002 * 2 = 600004
        // bytes past data_offset. Damage this late leaves all earlier values comparable with the
        // good load, and shows that the checksum covers the final sample.
        damaged[channel.data_offset + (static_cast<size_t>(channel.points) - 1) * sample] ^= 0x01;
        // The braced list needs elements of one type, hence the conversion of the constant to
        // unsigned.
        for (const uint32_t flags : {0u, unsigned{KQ3_OPEN_VERIFY_DATA}}) {
            kq3_file* file = nullptr;
            ASSERT_EQ(kq3_open_memory(damaged.data(), damaged.size(), flags, &file, nullptr),
                      KQ3_OK);
            Handle handle(file);
            // The flag alone decides the result of whole reads; the damage is the same in both
            // rounds.
            const kq3_error whole = flags != 0 ? KQ3_ERR_CHECKSUM : KQ3_OK;
            std::vector<double> values(static_cast<size_t>(channel.points));
            kq3_defect defect;
            EXPECT_EQ(kq3_read_values(file, c, 0, channel.points, values.data(), &defect), whole)
                << c;
            if (whole != KQ3_OK) {
                EXPECT_STREQ(defect.section, "data");
                EXPECT_EQ(defect.channel, c);
                EXPECT_STREQ(defect.channel_name, channel.name);
            }
            // The values read are there either way; the damaged last one differs.
            EXPECT_TRUE(
                SameBits(values.data(), loads_[static_cast<size_t>(c)].data(), values.size() - 1));
            // Exactly the channel's size, so this raw read covers the whole channel and is
            // verified under the same rule as the decoded one.
            std::vector<unsigned char> stored(channel.data_size);
            EXPECT_EQ(
                kq3_read_stored(file, c, 0, channel.points, stored.data(), stored.size(), nullptr),
                whole);
            EXPECT_EQ(
                std::memcmp(stored.data(), damaged.data() + channel.data_offset, stored.size()), 0);
            // One sample less than the whole channel: the result is KQ3_OK even with the flag set.
            EXPECT_EQ(kq3_read_values(file, c, 0, channel.points - 1, values.data(), nullptr),
                      KQ3_OK);
            // An explicit verification finds the damage whether or not the handle was opened with
            // the flag.
            EXPECT_EQ(kq3_verify_channel(file, c, &defect), KQ3_ERR_CHECKSUM);
            EXPECT_EQ(defect.channel, c);
            // Each channel is verified on its own, so damage in one must leave the others passing,
            // the empty channel included.
            for (int32_t other = 0; other < 5; ++other) {
                if (other != c) {
                    EXPECT_EQ(kq3_verify_channel(file, other, nullptr), KQ3_OK);
                }
            }
        }
    }
    kq3_free_file_info(info);
    // The sound file passes every verification.
    Handle handle = OpenPath(path_, KQ3_OPEN_VERIFY_DATA);
    // Includes the empty channel, where a whole read has count 0 and the vector's data pointer may
    // be null.
    for (int32_t c = 0; c < 5; ++c) {
        std::vector<double> values(loads_[static_cast<size_t>(c)].size());
        EXPECT_EQ(kq3_read_values(handle.get(), c, 0, static_cast<int64_t>(values.size()),
                                  values.data(), nullptr),
                  KQ3_OK);
        EXPECT_EQ(values, loads_[static_cast<size_t>(c)]);
    }
}

// The stored-type table: by position and by code, the same rows, agreeing with the format's
// constants.
TEST(StoredTypes, TheTableIsHandedOutByIndexAndByCode) {
    int32_t index = 0;
    kq3_stored_type type;
    std::vector<int32_t> codes;
    // Walks the rows until the first index that is refused, so the test needs no row count. The
    // list of codes compared after the loop catches a walk that ends too early.
    for (; kq3_stored_type_at(index, &type) == KQ3_OK; ++index) {
        kq3_stored_type by_code;
        ASSERT_EQ(kq3_stored_type_of(type.code, &by_code), KQ3_OK);
        // EXPECT_EQ on C string pointers compares addresses, so both lookups must hand out the
        // same string, not equal copies.
        EXPECT_EQ(by_code.name, type.name);
        EXPECT_EQ(by_code.sample_size, type.sample_size);
        EXPECT_EQ(static_cast<size_t>(type.sample_size),
                  kq3::SampleSize(static_cast<uint32_t>(type.code)));
        EXPECT_EQ(type.is_integer != 0,
                  kq3::IsIntegerType(static_cast<kq3::StoredType>(type.code)));
        if (type.is_integer != 0) {
            // The raw range is symmetric and leaves out the lowest value of the type: int16 runs
            // from -32767 to 32767, without -32768.
            EXPECT_EQ(type.raw_min, -type.raw_max);
            // For a two-byte sample this is 2^15 - 1 = 32767, for four bytes 2^31 - 1 =
            // 2147483647. A double holds both exactly, so plain equality is enough.
            EXPECT_EQ(type.raw_max, std::ldexp(1.0, 8 * type.sample_size - 1) - 1);
        } else {
            // The float types have no raw range, and both limits read 0.
            EXPECT_EQ(type.raw_min, 0.0);
            EXPECT_EQ(type.raw_max, 0.0);
        }
        codes.push_back(type.code);
    }
    // Fixes the order of the rows as well as their number. The parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(codes, (std::vector<int32_t>{KQ3_STORED_FLOAT64, KQ3_STORED_FLOAT32, KQ3_STORED_INT32,
                                           KQ3_STORED_INT16}));
    EXPECT_EQ(kq3_stored_type_at(-1, &type), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_stored_type_at(0, nullptr), KQ3_ERR_ARGUMENT);
    for (const int32_t code : {0, 5, -1, INT32_MIN}) {
        EXPECT_EQ(kq3_stored_type_of(code, &type), KQ3_ERR_ARGUMENT) << code;
    }
    // An unknown code has size 0, so code that multiplies or divides by the size must check the
    // type first.
    EXPECT_EQ(kq3::SampleSize(0), 0u);
}

}  // namespace
