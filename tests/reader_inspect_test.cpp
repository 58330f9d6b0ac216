// The inspector describes a sound file in full and names the first defect of a broken one.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_writer.h"
#include "reader_test_support.h"

namespace {

using kq3::StoredType;
using reader_test::Bytes;
using reader_test::TempDir;

// Writes a small two-channel file with the real writer and checks what kq3::Inspect reports when
// that file is intact, damaged or absent. SampleFile supplies both the expected values of the
// first test and the image that the kDefects rows damage, so changing its channels shifts the
// offsets and counts expected further down. The damaged images go through the same path on disk
// one after another, each made from an untouched copy of the sound bytes.
kq3::FileData SampleFile() {
    kq3::FileData data;
    data.date_text = "06-12-2006";
    data.time_text = "14:05:09";
    data.trigger_point = 101;
    kq3::ChannelData pressure;
    pressure.name = "Airbag Pressure";
    pressure.unit = "bar";
    pressure.dt = 0.002;
    pressure.type = StoredType::int32;
    pressure.scale = 0.001;
    pressure.offset = 2.0;
    pressure.samples = {2.0, 2.5, 2.25};
    kq3::ChannelData angle;
    angle.name = "Seat Angle";
    angle.unit = "deg";
    angle.dt = 0.001;
    angle.type = StoredType::float32;
    angle.samples = {0.5, 0.25};
    data.channels = {pressure, angle};
    return data;
}

TEST(Inspect, DescribesASoundFile) {
    TempDir dir;
    const std::string path = dir.path("sound.kq3");
    ASSERT_TRUE(kq3::WriteFile(path, SampleFile()));
    kq3::FileDescription description;
    kq3::Defect defect;
    ASSERT_TRUE(kq3::Inspect(path, &description, &defect)) << defect.message;

    EXPECT_EQ(description.file_size, reader_test::ReadBytes(path).size());
    EXPECT_EQ(description.date_text, "06-12-2006");
    EXPECT_EQ(description.time_text, "14:05:09");
    EXPECT_EQ(description.trigger_point, 101);
    ASSERT_EQ(description.channels.size(), 2u);
    const kq3::ChannelInfo& pressure = description.channels[0];
    EXPECT_EQ(pressure.name, "Airbag Pressure");
    EXPECT_EQ(pressure.unit, "bar");
    // Exact comparison on purpose: dt, scale and offset have to come back as the same doubles, not
    // merely close ones.
    EXPECT_EQ(pressure.dt, 0.002);
    EXPECT_EQ(pressure.points, 3);
    EXPECT_EQ(pressure.type, StoredType::int32);
    EXPECT_EQ(pressure.scale, 0.001);
    EXPECT_EQ(pressure.offset, 2.0);
    // Samples start directly behind the header and the two table entries.
    EXPECT_EQ(pressure.data_offset, kq3::kHeaderSize + 2 * kq3::kEntrySize);
    const kq3::ChannelInfo& angle = description.channels[1];
    EXPECT_EQ(angle.type, StoredType::float32);
    EXPECT_EQ(angle.points, 2);
    // Three int32 raws take 12 bytes, and the next channel follows them without padding.
    EXPECT_EQ(angle.data_offset, pressure.data_offset + 3 * 4);
}

struct DefectCase {
    const char* label;
    std::function<void(Bytes*)> spoil;
    kq3::Defect expected;  // message is not compared
    // Stays 0 for a defect in channel 1's entry although entry 0 is sound; reaches 2 once the
    // table is good and only samples are missing.
    size_t channels_described;
};

const size_t kSecondEntry = kq3::kHeaderSize + kq3::kEntrySize;

// The edits do not update the checksums the writer stored, yet the damaged field itself must be
// named. Channel -1 stands for a defect outside any channel. In the last row the float32 channel
// keeps 7 of its 8 bytes.
const DefectCase kDefects[] = {
    {"wrong magic",
     [](Bytes* b) { (*b)[1] = 'X'; },
     {KQ3_ERR_NOT_KQ3, "header", -1, "magic", "", 0},
     0},
    {"unknown stored type of channel 1",
     [](Bytes* b) { reader_test::PutLittle<uint32_t>(b, kSecondEntry + kq3::kEntryType, 9); },
     {KQ3_ERR_TABLE, "table", 1, "type", "", 0},
     0},
    {"last channel's samples cut short",
     [](Bytes* b) { b->pop_back(); },
     {KQ3_ERR_DATA_PAST_END, "data", 1, "data_offset", "", 0},
     2},
};

TEST(Inspect, NamesTheFirstDefect) {
    TempDir dir;
    const std::string path = dir.path("broken.kq3");
    ASSERT_TRUE(kq3::WriteFile(path, SampleFile()));
    const Bytes sound = reader_test::ReadBytes(path);
    for (const DefectCase& c : kDefects) {
        SCOPED_TRACE(c.label);
        Bytes broken = sound;
        c.spoil(&broken);
        // Writing truncates first, so a shortened image keeps no tail from the previous row.
        reader_test::WriteBytes(path, broken);
        kq3::FileDescription description;
        kq3::Defect defect;
        EXPECT_FALSE(kq3::Inspect(path, &description, &defect));
        EXPECT_EQ(defect.code, c.expected.code);
        EXPECT_EQ(defect.section, c.expected.section);
        EXPECT_EQ(defect.channel, c.expected.channel);
        EXPECT_EQ(defect.field, c.expected.field);
        EXPECT_FALSE(defect.message.empty());
        EXPECT_EQ(description.channels.size(), c.channels_described);
    }
}

TEST(Inspect, ReportsAFileThatCannotBeOpened) {
    TempDir dir;
    kq3::Defect defect;
    // No description is asked for here, and the defect must still be filled in.
    EXPECT_FALSE(kq3::Inspect(dir.path("missing.kq3"), nullptr, &defect));
    EXPECT_EQ(defect.code, KQ3_ERR_OPEN);
    EXPECT_EQ(defect.system_error, ENOENT);
    EXPECT_EQ(defect.section, "header");
    EXPECT_EQ(defect.field, "file");
    EXPECT_NE(defect.message.find("missing.kq3"), std::string::npos);
}

}  // namespace
