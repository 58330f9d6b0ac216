// _rdchannel on tables of every size: a failing entry anywhere, also far past the first
// thousands, leaves the caller's records exactly as they were; a sound table fills every
// record; a file replaced between the calls of an opening is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

constexpr size_t kEntryType = 80;  // the stored type's place in a 128-byte table entry

std::vector<reader_test::Channel> ManyChannels(int count) {
    std::vector<reader_test::Channel> channels;
    for (int i = 0; i < count; ++i) {
        channels.push_back(
            {std::string("C").append(std::to_string(i)), "V", 0.5, KQ3_STORED_FLOAT64, {1.0 * i}});
    }
    return channels;
}

uint64_t TableOffset(const reader_test::Bytes& bytes) {
    uint64_t offset = 0;
    std::memcpy(&offset, &bytes[48], sizeof offset);
    return offset;
}

TEST(CReaderTable, AFailingEntryAnywhereLeavesTheRecordsAlone) {
    reader_test::TempDir dir;
    const std::string path = dir.path("many.kq3");
    for (const int count : {3, 2048, 5000}) {
        // Without checksums: the table's offset is changed below.
        ASSERT_EQ(reader_test::WriteChannels(path, ManyChannels(count), "06-12-2006", "14:05:09",
                                             101, KQ3_WRITE_NO_CHECKSUMS),
                  "");
        const reader_test::Bytes sound = reader_test::ReadBytes(path);
        for (const int broken : {0, count / 2, count - 1}) {
            SCOPED_TRACE(std::to_string(count) +
                         std::string(" channels, entry ").append(std::to_string(broken)));
            reader_test::Bytes bytes = sound;
            bytes[TableOffset(bytes) + static_cast<size_t>(broken) * 128 + kEntryType] = 9;
            reader_test::WriteBytes(path, bytes);
            char scratch[KQ3_READER_SCRATCH_SIZE];
            FileHeader header{};
            ASSERT_EQ(_rdheader(&header, path.c_str(), scratch), 0);
            std::vector<ChannelRecord> records(static_cast<size_t>(count));
            for (size_t i = 0; i < records.size(); ++i) {
                std::memset(&records[i], static_cast<int>(i % 251), sizeof(ChannelRecord));
            }
            const std::vector<ChannelRecord> before = records;
            EXPECT_NE(_rdchannel(&header, records.data(), path.c_str(), scratch), 0);
            EXPECT_EQ(
                std::memcmp(records.data(), before.data(), records.size() * sizeof(ChannelRecord)),
                0);
        }
        reader_test::WriteBytes(path, sound);
        reader_test::ReadBack read;
        reader_test::ReadTables(path, &read);
        for (int i = 0; i < count; i += count / 3 + 1) {
            const ChannelRecord& record = read.records[static_cast<size_t>(i)];
            EXPECT_STREQ(record.name, (std::string("C").append(std::to_string(i))).c_str());
            // The name is zero-padded to the end of its field.
            for (size_t k = std::strlen(record.name); k < sizeof record.name; ++k) {
                ASSERT_EQ(record.name[k], '\0');
            }
            EXPECT_EQ(record.points, 1);
            std::vector<double> values;
            ASSERT_EQ(reader_test::ReadData(path, read, static_cast<size_t>(i), &values), 0);
            EXPECT_EQ(values, std::vector<double>{1.0 * i});
        }
    }
}

// A record's name is the entry's text up to its terminator, zero-padded to the end of the
// field, whatever bytes the entry holds behind the terminator; lengths around every 8- and
// 16-byte step of the field.
TEST(CReaderTable, NamesEndAtTheirTerminatorWhateverFollowsIt) {
    reader_test::TempDir dir;
    const std::string path = dir.path("names.kq3");
    const std::vector<size_t> lengths = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 46, 47};
    for (const int copies : {1, 200}) {  // a table read at once, and one read in pieces
        std::vector<reader_test::Channel> channels;
        for (int c = 0; c < copies; ++c) {
            for (const size_t length : lengths) {
                channels.push_back({std::string(length, static_cast<char>('a' + length % 26)),
                                    "V",
                                    0.5,
                                    KQ3_STORED_FLOAT64,
                                    {1.0}});
            }
        }
        // Without checksums: the bytes after the names are changed below.
        ASSERT_EQ(reader_test::WriteChannels(path, channels, "06-12-2006", "14:05:09", 101,
                                             KQ3_WRITE_NO_CHECKSUMS),
                  "");
        reader_test::Bytes bytes = reader_test::ReadBytes(path);
        for (size_t i = 0; i < channels.size(); ++i) {
            const size_t entry = TableOffset(bytes) + i * 128;
            const size_t length = channels[i].name.size();
            for (size_t k = length + 1; k < 48; ++k) bytes[entry + k] = 'x';
        }
        reader_test::WriteBytes(path, bytes);
        reader_test::ReadBack read;
        reader_test::ReadTables(path, &read);
        ASSERT_EQ(read.records.size(), channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            char expected[48] = {};
            std::memcpy(expected, channels[i].name.data(), channels[i].name.size());
            ASSERT_EQ(std::memcmp(read.records[i].name, expected, sizeof expected), 0)
                << "channel " << i << ", name length " << channels[i].name.size();
        }
    }
}

// The table may sit anywhere in the file, also off any alignment: the same table moved to the
// end of the file, 8 to 56 bytes past a 64-byte boundary, fills the same records.
TEST(CReaderTable, ATableAtAnyOffsetFillsTheSameRecords) {
    reader_test::TempDir dir;
    const std::string path = dir.path("moved.kq3");
    for (const int count : {3, 5000}) {
        // Without checksums: the table's offset is changed below.
        ASSERT_EQ(reader_test::WriteChannels(path, ManyChannels(count), "06-12-2006", "14:05:09",
                                             101, KQ3_WRITE_NO_CHECKSUMS),
                  "");
        const reader_test::Bytes sound = reader_test::ReadBytes(path);
        reader_test::ReadBack expected;
        reader_test::ReadTables(path, &expected);
        const size_t table_bytes = static_cast<size_t>(count) * 128;
        for (const size_t skew : {8, 16, 24, 56}) {
            SCOPED_TRACE(std::to_string(count) +
                         std::string(" channels, table at +").append(std::to_string(skew)));
            reader_test::Bytes bytes = sound;
            bytes.resize((bytes.size() + 63) / 64 * 64 + skew, 0);
            const uint64_t moved_to = bytes.size();
            const auto table = sound.begin() + static_cast<std::ptrdiff_t>(TableOffset(sound));
            bytes.insert(bytes.end(), table, table + static_cast<std::ptrdiff_t>(table_bytes));
            std::memcpy(&bytes[48], &moved_to, sizeof moved_to);
            reader_test::WriteBytes(path, bytes);
            reader_test::ReadBack read;
            reader_test::ReadTables(path, &read);
            ASSERT_EQ(read.records.size(), expected.records.size());
            EXPECT_EQ(std::memcmp(read.records.data(), expected.records.data(),
                                  read.records.size() * sizeof(ChannelRecord)),
                      0);
        }
    }
}

TEST(CReaderTable, AFileReplacedAfterTheHeaderIsRefused) {
    reader_test::TempDir dir;
    const std::string path = dir.path("same.kq3");
    ASSERT_EQ(reader_test::WriteChannels(path, ManyChannels(2)), "");
    reader_test::ReadBack read;
    reader_test::ReadTables(path, &read);
    // The same bytes under the same name, but another file.
    const std::string twin = dir.path("twin.kq3");
    reader_test::WriteBytes(twin, reader_test::ReadBytes(path));
    // Removed first: rename replaces no file on Windows.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(std::rename(twin.c_str(), path.c_str()), 0);
    std::vector<double> values(1, -7.0);
    char scratch[KQ3_READER_SCRATCH_SIZE];
    ChannelRecord record = read.records[1];
    EXPECT_NE(_rddata(&read.header, &record, values.data(), path.c_str(), 1, 1, scratch), 0);
    EXPECT_EQ(values[0], -7.0);
    std::vector<ChannelRecord> records(2);
    EXPECT_NE(_rdchannel(&read.header, records.data(), path.c_str(), scratch), 0);
}

// The same table read again into the same records, which the caller changed in between: every
// record comes back as the reader fills it, only out_type stays the caller's. Untouched records
// read again are left as they are.
TEST(CReaderTable, RecordsReadAgainAreTheReadersWhateverTheCallerDidToThem) {
    reader_test::TempDir dir;
    const std::string path = dir.path("again.kq3");
    for (const int count : {3, 5000}) {
        SCOPED_TRACE(std::to_string(count) + " channels");
        ASSERT_EQ(reader_test::WriteChannels(path, ManyChannels(count)), "");
        char scratch[KQ3_READER_SCRATCH_SIZE];
        FileHeader header{};
        ASSERT_EQ(_rdheader(&header, path.c_str(), scratch), 0);
        std::vector<ChannelRecord> records(static_cast<size_t>(count));
        for (ChannelRecord& r : records) r.out_type = KQ3_OUT_FLOAT64;
        ASSERT_EQ(_rdchannel(&header, records.data(), path.c_str(), scratch), 0);
        const std::vector<ChannelRecord> filled = records;
        ASSERT_EQ(_rdchannel(&header, records.data(), path.c_str(), scratch), 0);
        EXPECT_EQ(
            std::memcmp(records.data(), filled.data(), records.size() * sizeof(ChannelRecord)), 0);

        const size_t last = records.size() - 1;
        records[0].name[0] = 'Z';
        records[1].out_type = KQ3_OUT_FLOAT64_VERIFIED;
        records[last].reader_private_b[3] ^= 0x40;
        records[last].points += 1;
        ASSERT_EQ(_rdchannel(&header, records.data(), path.c_str(), scratch), 0);
        std::vector<ChannelRecord> expected = filled;
        expected[1].out_type = KQ3_OUT_FLOAT64_VERIFIED;
        EXPECT_EQ(
            std::memcmp(records.data(), expected.data(), records.size() * sizeof(ChannelRecord)),
            0);
        // The record read back still reads its samples.
        std::vector<double> values(1, -7.0);
        records[last].out_type = KQ3_OUT_FLOAT64;
        EXPECT_EQ(_rddata(&header, &records[last], values.data(), path.c_str(), 1, 1, scratch), 0);
        EXPECT_EQ(values[0], 1.0 * static_cast<double>(last));
    }
}

}  // namespace
