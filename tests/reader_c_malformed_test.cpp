// Files with one field broken fail cleanly at the call that reads that field: the header at
// _rdheader, the table at _rdchannel, a channel's samples at _rddata for that channel only.
// A failing call leaves the caller's header, records and values as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "kq3/kq3_format.h"
#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

using reader_test::Bytes;
using reader_test::PutLittle;

enum class FailsAt { kHeader, kTable, kData };

struct Malformation {
    const char* label;
    std::function<void(Bytes*)> spoil;
    FailsAt fails_at;
    int channel;  // for kData: the one channel whose samples cannot be read
};

// The sound file: channel 0 float64 and channel 1 int16, ten points each, table at 64.
constexpr size_t kFirst = kq3::kHeaderSize;
constexpr size_t kSecond = kq3::kHeaderSize + kq3::kEntrySize;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void FillText(Bytes* b, size_t at, size_t size) {
    std::memset(b->data() + at, 'x', size);
}

const Malformation kMalformations[] = {
    {"empty file", [](Bytes* b) { b->clear(); }, FailsAt::kHeader, -1},
    {"header cut short", [](Bytes* b) { b->resize(kq3::kHeaderSize - 1); }, FailsAt::kHeader, -1},
    {"wrong magic", [](Bytes* b) { (*b)[kq3::kHeaderMagic + 7] ^= 0x01; }, FailsAt::kHeader, -1},
    {"version 2", [](Bytes* b) { PutLittle<uint32_t>(b, kq3::kHeaderVersion, 2); },
     FailsAt::kHeader, -1},
    {"entry size 127", [](Bytes* b) { PutLittle<uint32_t>(b, kq3::kHeaderEntrySize, 127); },
     FailsAt::kHeader, -1},
    {"date without terminator", [](Bytes* b) { FillText(b, kq3::kHeaderDate, kq3::kDateTimeSize); },
     FailsAt::kHeader, -1},
    {"time without terminator", [](Bytes* b) { FillText(b, kq3::kHeaderTime, kq3::kDateTimeSize); },
     FailsAt::kHeader, -1},
    {"channel count -1", [](Bytes* b) { PutLittle<int32_t>(b, kq3::kHeaderChannelCount, -1); },
     FailsAt::kHeader, -1},
    {"channel count 32768",
     [](Bytes* b) { PutLittle<int32_t>(b, kq3::kHeaderChannelCount, 32768); }, FailsAt::kHeader,
     -1},

    {"table cut short", [](Bytes* b) { b->resize(kSecond + kq3::kEntrySize - 1); }, FailsAt::kTable,
     -1},
    {"table offset at the end of the file",
     [](Bytes* b) { PutLittle<uint64_t>(b, kq3::kHeaderTableOffset, b->size()); }, FailsAt::kTable,
     -1},
    {"table offset near 2^64",
     [](Bytes* b) { PutLittle<uint64_t>(b, kq3::kHeaderTableOffset, UINT64_MAX - 100); },
     FailsAt::kTable, -1},
    {"table offset inside the header",
     [](Bytes* b) { PutLittle<uint64_t>(b, kq3::kHeaderTableOffset, 0); }, FailsAt::kTable, -1},
    {"more channels than the table holds",
     [](Bytes* b) { PutLittle<int32_t>(b, kq3::kHeaderChannelCount, 32767); }, FailsAt::kTable, -1},
    {"name without terminator",
     [](Bytes* b) { FillText(b, kSecond + kq3::kEntryName, kq3::kNameSize); }, FailsAt::kTable, -1},
    {"unit without terminator",
     [](Bytes* b) { FillText(b, kFirst + kq3::kEntryUnit, kq3::kUnitSize); }, FailsAt::kTable, -1},
    {"negative points", [](Bytes* b) { PutLittle<int64_t>(b, kSecond + kq3::kEntryPoints, -1); },
     FailsAt::kTable, -1},
    {"points above INT32_MAX",
     [](Bytes* b) { PutLittle<int64_t>(b, kFirst + kq3::kEntryPoints, int64_t{1} << 31); },
     FailsAt::kTable, -1},
    {"stored type 0", [](Bytes* b) { PutLittle<uint32_t>(b, kFirst + kq3::kEntryType, 0); },
     FailsAt::kTable, -1},
    {"stored type 5", [](Bytes* b) { PutLittle<uint32_t>(b, kSecond + kq3::kEntryType, 5); },
     FailsAt::kTable, -1},
    {"NaN scale on int16", [](Bytes* b) { PutLittle<double>(b, kSecond + kq3::kEntryScale, kNaN); },
     FailsAt::kTable, -1},
    {"infinite scale on int16",
     [](Bytes* b) { PutLittle<double>(b, kSecond + kq3::kEntryScale, -kInf); }, FailsAt::kTable,
     -1},
    {"infinite offset on int16",
     [](Bytes* b) { PutLittle<double>(b, kSecond + kq3::kEntryOffset, kInf); }, FailsAt::kTable,
     -1},

    {"samples start at the end of the file",
     [](Bytes* b) { PutLittle<uint64_t>(b, kFirst + kq3::kEntryDataOffset, b->size()); },
     FailsAt::kData, 0},
    {"samples run one byte past the end", [](Bytes* b) { b->pop_back(); }, FailsAt::kData, 1},
    {"data offset near 2^64",
     [](Bytes* b) { PutLittle<uint64_t>(b, kSecond + kq3::kEntryDataOffset, UINT64_MAX - 3); },
     FailsAt::kData, 1},
    {"point count far beyond the file",
     [](Bytes* b) { PutLittle<int64_t>(b, kFirst + kq3::kEntryPoints, INT32_MAX); }, FailsAt::kData,
     0},
};

class CMalformedFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.path("broken.kq3");
        const std::vector<double> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_EQ(reader_test::WriteChannels(path_, {{"Alpha", "g", 0.001, KQ3_STORED_FLOAT64, ten},
                                                     {"Beta", "mm", 0.001, KQ3_STORED_INT16, ten}}),
                  "");
        sound_ = reader_test::ReadBytes(path_);
    }

    reader_test::TempDir dir_;
    std::string path_;
    Bytes sound_;
};

TEST_F(CMalformedFile, FailsAtTheCallThatReadsTheBrokenField) {
    char scratch[KQ3_READER_SCRATCH_SIZE];
    for (const Malformation& m : kMalformations) {
        SCOPED_TRACE(m.label);
        Bytes broken = sound_;
        m.spoil(&broken);
        reader_test::WriteBytes(path_, broken);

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
            const bool bad = static_cast<int>(i) == m.channel;
            // A bad channel may claim far more points than exist: it must fail before writing.
            std::vector<double> values(bad ? 16 : static_cast<size_t>(record.points), -7.0);
            const int32_t result =
                _rddata(&header, &record, values.data(), path_.c_str(), 1, record.points, scratch);
            if (bad) {
                EXPECT_NE(result, 0) << "channel " << i;
                EXPECT_EQ(values, std::vector<double>(16, -7.0));
            } else {
                EXPECT_EQ(result, 0) << "channel " << i;
            }
        }
    }
}

}  // namespace
