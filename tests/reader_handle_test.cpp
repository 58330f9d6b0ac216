// The file handle's one-pass table reading against the inspector's: for tables whose text
// fields carry stray bytes after their terminators, texts of every length and values of every
// kind, the handle's description is the inspector's, field for field; and the callback byte
// source's loop over short reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kq3/callback_byte_source.h"
#include "kq3/file_handle.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"
#include "kq3/memory_byte_source.h"
#include "reader_test_support.h"

namespace {

using reader_test::Bytes;
using reader_test::PutLittle;

// A file of `count` channels whose entries are sound but otherwise random: texts of random
// length followed by random non-zero or zero bytes, every stored type, any dt, scale and
// offset the reader accepts, samples inside the file.
Bytes RandomTable(int count, unsigned seed) {
    std::mt19937_64 random(seed);
    const size_t table = 64;
    const size_t data = table + static_cast<size_t>(count) * kq3::kEntrySize;
    Bytes bytes(data + 4096, 0);
    std::memcpy(bytes.data(), kq3::kMagic, sizeof kq3::kMagic);
    PutLittle<uint32_t>(&bytes, kq3::kHeaderVersion, kq3::kFormatVersion);
    PutLittle<uint32_t>(&bytes, kq3::kHeaderEntrySize, kq3::kEntrySize);
    std::memcpy(bytes.data() + kq3::kHeaderDate, "06-12-2006", 11);
    std::memcpy(bytes.data() + kq3::kHeaderTime, "14:05:09", 9);
    PutLittle<int32_t>(&bytes, kq3::kHeaderChannelCount, count);
    PutLittle<int32_t>(&bytes, kq3::kHeaderTriggerPoint, 3);
    PutLittle<uint64_t>(&bytes, kq3::kHeaderTableOffset, table);
    for (int i = 0; i < count; ++i) {
        const size_t entry = table + static_cast<size_t>(i) * kq3::kEntrySize;
        for (size_t b = 0; b < kq3::kEntrySize; ++b) {
            bytes[entry + b] = static_cast<unsigned char>(random());
        }
        // One zero byte somewhere in each text field; stray bytes after it.
        bytes[entry + kq3::kEntryName + random() % kq3::kNameSize] = 0;
        bytes[entry + kq3::kEntryUnit + random() % kq3::kUnitSize] = 0;
        const auto type = static_cast<uint32_t>(1 + random() % 4);
        const int64_t points = static_cast<int64_t>(random() % 500);
        PutLittle<int64_t>(&bytes, entry + kq3::kEntryPoints, points);
        PutLittle<uint32_t>(&bytes, entry + kq3::kEntryType, type);
        PutLittle<double>(&bytes, entry + kq3::kEntryScale,
                          (random() % 8 == 0) ? -0.0 : static_cast<double>(random() % 1000) / 7);
        PutLittle<double>(&bytes, entry + kq3::kEntryOffset,
                          static_cast<double>(static_cast<int64_t>(random() % 2001) - 1000));
        if (type == 1 && random() % 4 == 0) {
            // The floating types keep any scale, even one that is not finite.
            PutLittle<double>(&bytes, entry + kq3::kEntryScale, std::nan(""));
        }
        const uint64_t span = static_cast<uint64_t>(points) * kq3::SampleSize(type);
        PutLittle<uint64_t>(&bytes, entry + kq3::kEntryDataOffset,
                            data + random() % (4096 - span + 1));
    }
    return bytes;
}

TEST(FileHandleTable, DescribesEveryEntryAsTheInspectorDoes) {
    for (const int count : {0, 1, 7, 2047, 2048, 2049, 5000}) {
        SCOPED_TRACE(count);
        const Bytes bytes = RandomTable(count, static_cast<unsigned>(count) + 11);
        const kq3::MemoryByteSource source(bytes.data(), bytes.size());
        kq3::FileDescription expected;
        kq3::Defect defect;
        ASSERT_TRUE(kq3::InspectSource(source, &expected, &defect)) << defect.message;
        kq3::FileHandle handle;
        // The random entries carry checksum fields that no checksum flag covers.
        ASSERT_TRUE(handle.Open(std::make_unique<kq3::MemoryByteSource>(bytes.data(), bytes.size()),
                                KQ3_OPEN_NO_VERIFY, &defect, nullptr))
            << defect.message;
        const kq3_file_info& info = handle.description();
        ASSERT_EQ(info.channel_count, count);
        EXPECT_EQ(info.table_offset, expected.table_offset);
        EXPECT_EQ(info.trigger_point, expected.trigger_point);
        EXPECT_STREQ(info.date_text, expected.date_text.c_str());
        for (int i = 0; i < count; ++i) {
            const kq3::ChannelInfo& want = expected.channels[static_cast<size_t>(i)];
            const kq3_channel_info& got = info.channels[i];
            // Texts zero-padded to the end of their fields: no stray byte survives.
            char name[KQ3_NAME_SIZE] = {};
            char unit[KQ3_UNIT_SIZE] = {};
            std::memcpy(name, want.name.data(), want.name.size());
            std::memcpy(unit, want.unit.data(), want.unit.size());
            ASSERT_EQ(std::memcmp(got.name, name, sizeof name), 0) << i;
            ASSERT_EQ(std::memcmp(got.unit, unit, sizeof unit), 0) << i;
            EXPECT_EQ(std::memcmp(&got.dt, &want.dt, 8), 0) << i;
            EXPECT_EQ(std::memcmp(&got.scale, &want.scale, 8), 0) << i;
            EXPECT_EQ(std::memcmp(&got.offset, &want.offset, 8), 0) << i;
            EXPECT_EQ(got.points, want.points);
            EXPECT_EQ(got.stored_type, static_cast<int32_t>(want.type));
            EXPECT_EQ(got.data_offset, want.data_offset);
            EXPECT_EQ(got.data_size, static_cast<uint64_t>(want.points) *
                                         kq3::SampleSize(static_cast<uint32_t>(want.type)));
            EXPECT_EQ(got.data_checksum, want.data_checksum);
            EXPECT_EQ(got.reserved, 0u);
        }
    }
}

// The entries' checksums computed several at a time are those computed one by one, for every
// count around the group size.
TEST(EntryChecksums, AreTheOneByOneChecksums) {
    std::mt19937 random(5);
    Bytes entries(9 * kq3::kEntrySize);
    for (unsigned char& byte : entries) byte = static_cast<unsigned char>(random());
    for (size_t count = 0; count <= 9; ++count) {
        std::vector<uint32_t> sums(count + 1, 0xDEADBEEF);
        kq3::EntryChecksums(entries.data(), count, sums.data());
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(sums[i], kq3::EntryChecksum(entries.data() + i * kq3::kEntrySize))
                << count << " " << i;
        }
        EXPECT_EQ(sums[count], 0xDEADBEEFu);
    }
}

// The callback source fills a range from short reads, and refuses a range past its size.
TEST(CallbackByteSource, LoopsOverShortReads) {
    struct Context {
        Bytes bytes;
        int calls = 0;
    } context{Bytes(1000), 0};
    for (size_t i = 0; i < context.bytes.size(); ++i) {
        context.bytes[i] = static_cast<unsigned char>(i * 7);
    }
    auto read_at = [](void* c, uint64_t offset, void* buffer, size_t size) -> int64_t {
        auto* self = static_cast<Context*>(c);
        ++self->calls;
        const size_t n =
            std::min<size_t>({size, 3, static_cast<size_t>(self->bytes.size() - offset)});
        std::memcpy(buffer, self->bytes.data() + offset, n);
        return static_cast<int64_t>(n);
    };
    const kq3::CallbackByteSource source(read_at, &context, context.bytes.size());
    unsigned char out[100];
    ASSERT_TRUE(source.read_at(900, sizeof out, out));
    EXPECT_EQ(std::memcmp(out, context.bytes.data() + 900, sizeof out), 0);
    EXPECT_EQ(context.calls, 34);
    EXPECT_FALSE(source.read_at(901, sizeof out, out));
    EXPECT_TRUE(source.read_at(1000, 0, out));
}

}  // namespace
