// Samples decode from hand-made bytes to the documented values: little-endian, integer types
// as raw * scale + offset, float32 widened with its scale and offset ignored, at any offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kq3/kq3_format.h"
#include "kq3/kq3_parse.h"
#include "kq3/kq3_samples.h"
#include "kq3/memory_byte_source.h"
#include "reader_test_support.h"

namespace {

using reader_test::Bytes;
using reader_test::PutLittle;

// One table entry as the test wants it stored. The caller picks data_offset, counted from the
// start of the file, so it must match where the sample bytes are later appended.
struct EntryFields {
    const char* name;
    kq3::StoredType type;
    int64_t points;
    double scale;
    double offset;
    uint64_t data_offset;
};

// A header and table made byte by byte, independent of the writer.
Bytes HandMadeFile(const std::vector<EntryFields>& entries) {
    // Zero fill matters: it ends the text fields copied below without their terminators, and
    // leaves every field not set here at zero.
    Bytes bytes(kq3::kHeaderSize + entries.size() * kq3::kEntrySize, 0);
    std::memcpy(bytes.data(), kq3::kMagic, sizeof kq3::kMagic);
    PutLittle<uint32_t>(&bytes, kq3::kHeaderVersion, kq3::kFormatVersion);
    PutLittle<uint32_t>(&bytes, kq3::kHeaderEntrySize, kq3::kEntrySize);
    std::memcpy(&bytes[kq3::kHeaderDate], "01-02-2003", 10);
    std::memcpy(&bytes[kq3::kHeaderTime], "04:05:06", 8);
    PutLittle<int32_t>(&bytes, kq3::kHeaderChannelCount, static_cast<int32_t>(entries.size()));
    PutLittle<int32_t>(&bytes, kq3::kHeaderTriggerPoint, 7);
    // The table starts right after the header, so entry i begins at kHeaderSize + i * kEntrySize
    // and the samples follow the last entry.
    PutLittle<uint64_t>(&bytes, kq3::kHeaderTableOffset, kq3::kHeaderSize);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t entry = kq3::kHeaderSize + i * kq3::kEntrySize;
        // Copies the name without a length check, so a name has to be shorter than its field for a
        // zero byte to remain after it.
        std::memcpy(&bytes[entry + kq3::kEntryName], entries[i].name, std::strlen(entries[i].name));
        PutLittle<double>(&bytes, entry + kq3::kEntryDt, 0.5);
        PutLittle<int64_t>(&bytes, entry + kq3::kEntryPoints, entries[i].points);
        PutLittle<uint32_t>(&bytes, entry + kq3::kEntryType,
                            static_cast<uint32_t>(entries[i].type));
        PutLittle<double>(&bytes, entry + kq3::kEntryScale, entries[i].scale);
        PutLittle<double>(&bytes, entry + kq3::kEntryOffset, entries[i].offset);
        PutLittle<uint64_t>(&bytes, entry + kq3::kEntryDataOffset, entries[i].data_offset);
    }
    return bytes;
}

// Growing the vector can move its storage, so pointers into it are to be taken only after the last
// call.
void Append(Bytes* bytes, std::initializer_list<unsigned char> tail) {
    bytes->insert(bytes->end(), tail.begin(), tail.end());
}

TEST(SampleDecoding, HandMadeBytesGiveDocumentedValues) {
    using kq3::StoredType;
    // Start of the samples for exactly four entries; adding an entry below means changing the 4.
    // From here the blocks lie at 1 (16 bytes), 17 (4 bytes), 21 (8 bytes) and 29 (4 bytes), and
    // the appends must keep that order.
    const uint64_t data = kq3::kHeaderSize + 4 * kq3::kEntrySize;
    // Data offsets are deliberately odd: samples need no alignment.
    Bytes file = HandMadeFile({
        {"f64", StoredType::float64, 2, 1.0, 0.0, data + 1},
        {"f32", StoredType::float32, 1, 3.0, 100.0, data + 17},
        {"i32", StoredType::int32, 2, 0.5, 10.0, data + 21},
        {"i16", StoredType::int16, 2, 2.0, 1.0, data + 29},
    });
    Append(&file, {0xAA});                                            // padding byte
    Append(&file, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});                    // 1.5
    Append(&file, {0, 0, 0, 0, 0, 0, 0, 0x80});                       // -0.0
    Append(&file, {0, 0, 0x80, 0x3E});                                // 0.25f
    // Low byte first: FE FF FF FF is 0xFFFFFFFE, which is -2 as a signed 32-bit value.
    Append(&file, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});  // -2, INT32_MAX
    Append(&file, {0x00, 0x80, 0x01, 0x00});                          // INT16_MIN, 1

    kq3::MemoryByteSource source(file.data(), file.size());
    kq3::HeaderInfo header;
    kq3::Defect defect;
    ASSERT_TRUE(kq3::ParseHeader(source, &header, &defect)) << defect.message;
    EXPECT_EQ(header.date_text, "01-02-2003");
    EXPECT_EQ(header.time_text, "04:05:06");
    EXPECT_EQ(header.trigger_point, 7);
    std::vector<kq3::ChannelInfo> channels;
    ASSERT_TRUE(kq3::ParseChannelTable(source, header, &channels, &defect)) << defect.message;
    ASSERT_EQ(channels.size(), 4u);

    // The integer rows come to 9 and 1073741833.5, then -65535 and 3, all exact in a double, so
    // plain equality is enough. Applying the float32 entry's scale and offset would give 100.75
    // instead of 0.25.
    const std::vector<std::vector<double>> expected = {
        {1.5, -0.0},
        {0.25},  // scale and offset of a float type play no part
        {-2 * 0.5 + 10.0, 2147483647 * 0.5 + 10.0},
        {-32768 * 2.0 + 1.0, 1 * 2.0 + 1.0},
    };
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(channels[i].name);
        // The read gets only a pointer, so the size of each expected row has to equal the points
        // of its entry.
        std::vector<double> values(expected[i].size());
        ASSERT_TRUE(kq3::ReadChannelSamples(source, channels[i], values.data()));
        EXPECT_EQ(values, expected[i]);
    }
    // Vector equality treats -0.0 and 0.0 as equal, so the sign of the second float64 sample is
    // checked separately.
    double negative_zero[2];
    ASSERT_TRUE(kq3::ReadChannelSamples(source, channels[0], negative_zero));
    EXPECT_TRUE(std::signbit(negative_zero[1]));
}

TEST(StoredTypeNames, EveryTypeParsesBackFromItsName) {
    using kq3::StoredType;
    for (StoredType type :
         {StoredType::float64, StoredType::float32, StoredType::int32, StoredType::int16}) {
        StoredType parsed{};
        ASSERT_TRUE(kq3::ParseStoredType(kq3::StoredTypeName(type), &parsed));
        EXPECT_EQ(parsed, type);
    }
    // Shared by all the rejected texts and checked once at the end: a failed parse must leave its
    // output alone. The texts cover empty, a bare prefix, wrong case, an unknown type and a
    // trailing space.
    StoredType untouched = StoredType::int16;
    for (const char* text : {"", "float", "Float64", "int64", "float64 "}) {
        EXPECT_FALSE(kq3::ParseStoredType(text, &untouched)) << text;
    }
    EXPECT_FALSE(kq3::ParseStoredType(nullptr, &untouched));
    EXPECT_EQ(untouched, StoredType::int16);
}

}  // namespace
