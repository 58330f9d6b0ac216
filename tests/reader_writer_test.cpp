// The writer: scaling choice, the bytes it lays down, and that a failed write changes
// nothing on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "kq3/crc32c.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_writer.h"
#include "reader_test_support.h"

namespace {

using kq3::StoredType;
using reader_test::Bytes;
using reader_test::GetLittle;
using reader_test::TempDir;

// Checks the writer from the choice of scale and offset, through the exact bytes of a finished
// file, to what is left on disk when a write fails. Raw repeats the documented conversion
// independently, so ChooseScaling is judged by where the range ends land. TwoChannelFile is the
// valid starting point for the layout, rejection and rounding tests, which change a new copy for
// each case. The layout test recomputes the stored checksums with kq3::Crc32c, which has a test of
// its own against known values.
double Raw(const kq3::Scaling& scaling, double value) {
    return std::nearbyint((value - scaling.offset) / scaling.scale);
}

TEST(ChooseScaling, RangeEndsLandOnTheSymmetricRawLimits) {
    struct Case {
        StoredType type;
        double min, max;
        double limit;
    };
    // For 3..1003 in int16 the ends can only land on the limits with an offset near the middle,
    // 503, and a scale near 1000 / 65534: (3 - 503) / scale is then -32767. The raw value -32768
    // is never a range end, which keeps the two sides symmetric.
    const Case cases[] = {
        {StoredType::int16, -1.0, 1.0, 32767},
        {StoredType::int16, 3.0, 1003.0, 32767},
        {StoredType::int16, 1003.0, 3.0, 32767},  // ends given the wrong way round
        {StoredType::int32, -5e-3, 7e-3, 2147483647},
        {StoredType::int32, -1e308, 1e308, 2147483647},  // max - min overflows a double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        const kq3::Scaling scaling = kq3::ChooseScaling(c.type, c.min, c.max);
        // Checked first because Raw divides by the scale; zero or infinity would make the
        // comparisons below meaningless.
        ASSERT_TRUE(std::isfinite(scaling.scale) && scaling.scale > 0);
        ASSERT_TRUE(std::isfinite(scaling.offset));
        // Sorting the ends here makes the reversed case expect the same result as the ordered one.
        EXPECT_EQ(Raw(scaling, std::min(c.min, c.max)), -c.limit);
        EXPECT_EQ(Raw(scaling, std::max(c.min, c.max)), c.limit);
    }
}

// A range of zero width offers nothing to divide by, so the scale must fall back to 1 and the
// offset carry the value: (12.02 - 12.02) / 1 is raw 0.
TEST(ChooseScaling, ConstantColumnIsStoredAsRawZero) {
    const kq3::Scaling scaling = kq3::ChooseScaling(StoredType::int16, 12.02, 12.02);
    EXPECT_EQ(scaling.scale, 1.0);
    EXPECT_EQ(scaling.offset, 12.02);
}

// The first channel keeps the default type, which the layout test finds to be float64; the second
// is int16 with raws -2, 2 and 0. Tests index into these channels and their samples by position,
// so their order and count matter.
kq3::FileData TwoChannelFile() {
    kq3::FileData data;
    data.date_text = "06-12-2006";
    data.time_text = "14:05:09";
    data.trigger_point = 101;
    kq3::ChannelData first;
    first.name = "Force";
    first.unit = "kN";
    first.dt = 0.001;
    first.samples = {1.5, -2.0};
    kq3::ChannelData second;
    second.name = "Travel";
    second.unit = "mm";
    second.type = StoredType::int16;
    second.scale = 0.5;
    second.offset = 10.0;
    second.samples = {9.0, 11.0, 10.0};
    data.channels = {first, second};
    return data;
}

TEST(Writer, LaysOutHeaderTableAndSamplesAsDocumented) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(kq3::WriteFile(dir.path("out.kq3"), TwoChannelFile(), &error)) << error;
    const Bytes bytes = reader_test::ReadBytes(dir.path("out.kq3"));

    const size_t table = kq3::kHeaderSize;
    const uint64_t first_data = table + 2 * kq3::kEntrySize;
    // Two float64 and three int16 samples, packed without padding: 16 + 6 bytes. It is an ASSERT
    // because the reads below index the image by these positions.
    ASSERT_EQ(bytes.size(), first_data + 2 * 8 + 3 * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), kq3::kMagic, sizeof kq3::kMagic), 0);
    EXPECT_EQ(GetLittle<uint32_t>(bytes, kq3::kHeaderVersion), kq3::kFormatVersion);
    EXPECT_EQ(GetLittle<uint32_t>(bytes, kq3::kHeaderEntrySize), kq3::kEntrySize);
    // Reading the field as a C string relies on a zero byte following the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[kq3::kHeaderDate])), "06-12-2006");
    EXPECT_EQ(GetLittle<int32_t>(bytes, kq3::kHeaderChannelCount), 2);
    EXPECT_EQ(GetLittle<int32_t>(bytes, kq3::kHeaderTriggerPoint), 101);
    EXPECT_EQ(GetLittle<uint64_t>(bytes, kq3::kHeaderTableOffset), table);

    const size_t second = table + kq3::kEntrySize;
    // A float type is written with the neutral scale and offset whatever the caller set.
    EXPECT_EQ(GetLittle<double>(bytes, table + kq3::kEntryScale), 1.0);
    EXPECT_EQ(GetLittle<double>(bytes, table + kq3::kEntryOffset), 0.0);
    EXPECT_EQ(GetLittle<uint64_t>(bytes, table + kq3::kEntryDataOffset), first_data);
    EXPECT_EQ(GetLittle<int64_t>(bytes, second + kq3::kEntryPoints), 3);
    // The stored number is spelled out rather than taken from the enum, so renumbering StoredType
    // would fail here instead of silently changing the format.
    EXPECT_EQ(GetLittle<uint32_t>(bytes, second + kq3::kEntryType), 4u);
    EXPECT_EQ(GetLittle<double>(bytes, second + kq3::kEntryScale), 0.5);
    EXPECT_EQ(GetLittle<uint64_t>(bytes, second + kq3::kEntryDataOffset), first_data + 16);

    // Samples: 1.5 as little-endian float64, and int16 raws round((v - 10) / 0.5).
    const Bytes one_and_a_half = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_TRUE(std::equal(one_and_a_half.begin(), one_and_a_half.end(), &bytes[first_data]));
    EXPECT_EQ(GetLittle<int16_t>(bytes, first_data + 16), -2);
    EXPECT_EQ(GetLittle<int16_t>(bytes, first_data + 18), 2);
    EXPECT_EQ(GetLittle<int16_t>(bytes, first_data + 20), 0);

    // Reserved bytes and the space after each text are zero.
    auto all_zero = [&](size_t from, size_t to) {
        // Half-open range: the byte at `to` is not tested, but it must exist because its address
        // is taken.
        return std::all_of(&bytes[from], &bytes[to], [](unsigned char b) { return b == 0; });
    };
    // The date has ten characters, so the check starts at its terminating zero.
    EXPECT_TRUE(all_zero(kq3::kHeaderDate + 10, kq3::kHeaderDate + kq3::kDateTimeSize));
    for (size_t entry : {table, second}) {
        EXPECT_TRUE(all_zero(entry + kq3::kEntryTail, entry + kq3::kEntrySize));
    }

    // Checksums: the flag, each channel's CRC-32C of its sample bytes, and the CRC-32C of
    // header and table with the header checksum's own four bytes as zero.
    EXPECT_EQ(GetLittle<uint32_t>(bytes, kq3::kHeaderFlags), kq3::kFlagChecksums);
    EXPECT_EQ(GetLittle<uint32_t>(bytes, table + kq3::kEntryChecksum),
              kq3::Crc32c(0, &bytes[first_data], 16));
    EXPECT_EQ(GetLittle<uint32_t>(bytes, second + kq3::kEntryChecksum),
              kq3::Crc32c(0, &bytes[first_data + 16], 6));
    // Each entry's own checksum: its 128 bytes with those four as zero.
    for (size_t entry : {table, second}) {
        // Works on a copy, so clearing the four bytes leaves the image intact for the checks that
        // follow.
        Bytes own(bytes.begin() + static_cast<std::ptrdiff_t>(entry),
                  bytes.begin() + static_cast<std::ptrdiff_t>(entry + kq3::kEntrySize));
        std::fill_n(own.begin() + kq3::kEntryOwnChecksum, 4, 0);
        EXPECT_EQ(GetLittle<uint32_t>(bytes, entry + kq3::kEntryOwnChecksum),
                  kq3::Crc32c(0, own.data(), own.size()));
    }
    // Only the header checksum is cleared here, so the entries count with their own checksums
    // already filled in. A writer therefore has to finish the sample checksums first, then those
    // of the entries, and the header's last.
    Bytes covered(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first_data));
    std::fill_n(covered.begin() + kq3::kHeaderChecksum, 4, 0);
    EXPECT_EQ(GetLittle<uint32_t>(bytes, kq3::kHeaderChecksum),
              kq3::Crc32c(0, covered.data(), covered.size()));

    // Without checksums the reserved bytes are zero, as version 1 writers leave them.
    kq3::WriteOptions plain;
    plain.checksums = false;
    // Same data and path through WriteFileChecked, which returns a code instead of a bool.
    ASSERT_EQ(kq3::WriteFileChecked(dir.path("plain.kq3"), TwoChannelFile(), plain, &error),
              KQ3_OK);
    const Bytes unsummed = reader_test::ReadBytes(dir.path("plain.kq3"));
    EXPECT_TRUE(std::all_of(&unsummed[kq3::kHeaderReserved], &unsummed[kq3::kHeaderSize],
                            [](unsigned char b) { return b == 0; }));
    for (size_t entry : {table, second}) {
        EXPECT_EQ(GetLittle<uint32_t>(unsummed, entry + kq3::kEntryReserved), 0u);
        EXPECT_EQ(GetLittle<uint32_t>(unsummed, entry + kq3::kEntryOwnChecksum), 0u);
    }
}

// The first argument is the checksum so far: 0 starts a run, and passing the previous result
// continues it, so four bytes followed by five must equal nine at once. An empty input hands back
// the starting value.
TEST(Crc32c, MatchesTheKnownValuesAndChains) {
    const char* digits = "123456789";
    EXPECT_EQ(kq3::Crc32c(0, digits, 9), 0xE3069283u);
    EXPECT_EQ(kq3::Crc32c(kq3::Crc32c(0, digits, 4), digits + 4, 5), 0xE3069283u);
    EXPECT_EQ(kq3::Crc32c(0, digits, 0), 0u);
    const Bytes zeros(32, 0);
    EXPECT_EQ(kq3::Crc32c(0, zeros.data(), zeros.size()), 0x8A9136AAu);
    // Every length and alignment around the eight-byte steps gives the bytewise result.
    Bytes ramp(300);
    // Multiplying by the odd number 7 repeats no value within 256 bytes, so bytes taken twice or
    // in the wrong order change the checksum.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<unsigned char>(i * 7 + 3);
    // Starts 0 to 8 cover every position relative to an eight-byte boundary, and lengths from 0 to
    // 40 - start cover runs with and without whole steps.
    for (size_t start = 0; start < 9; ++start) {
        for (size_t length = 0; start + length <= 40; ++length) {
            uint32_t bytewise = 0;
            for (size_t i = 0; i < length; ++i)
                bytewise = kq3::Crc32c(bytewise, &ramp[start + i], 1);
            EXPECT_EQ(kq3::Crc32c(0, &ramp[start], length), bytewise) << start << "+" << length;
        }
    }
}

// Each edit is applied to an otherwise valid TwoChannelFile and should break one rule only; a
// second fault could hide that the intended one is no longer refused.
struct RejectedInput {
    const char* label;
    std::function<void(kq3::FileData*)> spoil;
};

// Overlong texts must be refused, not cut. The name with a zero byte needs its explicit length 3,
// or the literal would end at "a" and be valid. Scale and offset rows use channel 1 because a
// float channel ignores both. The out-of-range row gives (20000 - 10) / 0.5 = 39980, above 32767.
const RejectedInput kRejectedInputs[] = {
    {"name of 48 bytes", [](kq3::FileData* d) { d->channels[0].name = std::string(48, 'n'); }},
    {"unit of 16 bytes", [](kq3::FileData* d) { d->channels[1].unit = std::string(16, 'u'); }},
    {"date of 12 bytes", [](kq3::FileData* d) { d->date_text = "2006-12-06.1"; }},
    {"time of 12 bytes", [](kq3::FileData* d) { d->time_text = "14:05:09.000"; }},
    {"zero byte inside a name",
     [](kq3::FileData* d) { d->channels[0].name = std::string("a\0b", 3); }},
    {"32768 channels", [](kq3::FileData* d) { d->channels.resize(32768, d->channels[0]); }},
    {"unknown stored type", [](kq3::FileData* d) { d->channels[0].type = StoredType{9}; }},
    {"zero scale for int16", [](kq3::FileData* d) { d->channels[1].scale = 0.0; }},
    {"NaN scale for int16",
     [](kq3::FileData* d) { d->channels[1].scale = std::numeric_limits<double>::quiet_NaN(); }},
    {"infinite offset for int16",
     [](kq3::FileData* d) { d->channels[1].offset = std::numeric_limits<double>::infinity(); }},
    {"value beyond the int16 raw range",
     [](kq3::FileData* d) { d->channels[1].samples[2] = 20000.0; }},
    {"NaN value for int32",
     [](kq3::FileData* d) {
         // Scale 0.5 and offset 10 remain valid for int32, leaving the NaN sample as the only
         // fault. NaN compares false with both range limits, so a plain test for too small or too
         // large would let it through.
         d->channels[1].type = StoredType::int32;
         d->channels[1].samples[0] = std::numeric_limits<double>::quiet_NaN();
     }},
};

TEST(Writer, RejectedInputLeavesTheExistingTargetAsItWas) {
    TempDir dir;
    const std::string target = dir.path("target.kq3");
    const Bytes before = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    reader_test::WriteBytes(target, before);
    for (const RejectedInput& input : kRejectedInputs) {
        SCOPED_TRACE(input.label);
        // Built anew for each row so that faults do not add up.
        kq3::FileData data = TwoChannelFile();
        input.spoil(&data);
        std::string error;
        EXPECT_FALSE(kq3::WriteFile(target, data, &error));
        EXPECT_FALSE(error.empty());
        // The message has to fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(reader_test::ReadBytes(target), before);
        // Listing the directory also catches a leftover temporary file beside the target, which
        // comparing the target's bytes would miss.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.kq3"});
    }
    // The same target is then replaced by a valid write.
    ASSERT_TRUE(kq3::WriteFile(target, TwoChannelFile()));
    EXPECT_NE(reader_test::ReadBytes(target), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.kq3"});
}

TEST(Writer, FilesystemFailureLeavesNoTemporaryFileBehind) {
    TempDir dir;
    std::string error;
    // The parent is a regular file: no temporary file can even be created.
    reader_test::WriteBytes(dir.path("plain"), {1});
    EXPECT_FALSE(kq3::WriteFile(dir.path("plain") + "/out.kq3", TwoChannelFile(), &error));
    EXPECT_FALSE(error.empty());

    // The target is a directory: the temporary file is written in full, then the rename
    // fails and the temporary file must go.
    std::filesystem::create_directory(dir.path("occupied"));
    // Cleared so that the text examined next can only come from the second failure.
    error.clear();
    EXPECT_FALSE(kq3::WriteFile(dir.path("occupied"), TwoChannelFile(), &error));
    // Shows that the write got as far as the rename and did not fail at an earlier step.
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"occupied", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("occupied")));
}

}  // namespace

namespace {

// Raws are round((v - offset) / scale) with ties to even, as std::nearbyint gives them, at the
// ties, at the ends of each type's raw range and far outside it; a value whose raw does not fit
// is refused.
TEST(Writer, RoundsRawsTiesToEvenAndRefusesThoseThatDoNotFit) {
    TempDir dir;
    // Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. The value just
    // below 0.5 must give 0, though adding 0.5 and cutting off would yield 1. For int16, 32767.5
    // rounds to 32768 and is refused, while -32768.5 rounds to -32768 and fits; the int32 limits
    // behave the same way. 4503599627370495.5 is 2^52 - 0.5, the last tie before doubles lose
    // their fractions.
    const double values[] = {0.5,
                             1.5,
                             2.5,
                             -0.5,
                             -1.5,
                             -2.5,
                             0.49999999999999994,
                             32766.5,
                             32767.4999,
                             32767.5,
                             -32767.5,
                             -32768.5,
                             -32769.5,
                             2147483646.5,
                             2147483647.5,
                             -2147483648.5,
                             -2147483649.0,
                             4503599627370495.5,
                             0x1p52,
                             1e300,
                             -1e300};
    for (const StoredType type : {StoredType::int16, StoredType::int32}) {
        // Both types' limits are exact as doubles, so the comparison with the rounded value has no
        // error of its own.
        const double low = type == StoredType::int16 ? -32768.0 : -2147483648.0;
        const double high = type == StoredType::int16 ? 32767.0 : 2147483647.0;
        for (const double value : values) {
            SCOPED_TRACE(std::to_string(value) + (type == StoredType::int16 ? " int16" : " int32"));
            kq3::FileData data = TwoChannelFile();
            // One channel is left, so its samples begin right after a single table entry, where
            // they are read back below.
            data.channels.resize(1);
            data.channels[0].type = type;
            // With scale 1 and offset 0 the raw is simply the rounded sample.
            data.channels[0].scale = 1.0;
            data.channels[0].offset = 0.0;
            data.channels[0].samples = {value};
            const double expected = std::nearbyint(value);
            std::string error;
            const bool written = kq3::WriteFile(dir.path("round.kq3"), data, &error);
            // The limits apply after rounding: 32767.4999 lies above 32767 but rounds to it, so
            // int16 must accept it.
            ASSERT_EQ(written, expected >= low && expected <= high) << error;
            if (!written) {
                EXPECT_NE(error.find("sample 0 ("), std::string::npos) << error;
                // A refused write leaves the file of an earlier value in place, and reading that
                // would compare the wrong raw.
                continue;
            }
            const Bytes bytes = reader_test::ReadBytes(dir.path("round.kq3"));
            const size_t at = kq3::kHeaderSize + kq3::kEntrySize;
            // Either integer type converts to double exactly, so one comparison serves both.
            const double raw = type == StoredType::int16 ? GetLittle<int16_t>(bytes, at)
                                                         : GetLittle<int32_t>(bytes, at);
            EXPECT_EQ(raw, expected);
        }
    }
}

}  // namespace
