// The inspector describes a sound file in full and reports a file that cannot be opened; the
// defects of broken files are tested on the shared table (malformed_inspect_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>

#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_writer.h"
#include "reader_test_support.h"

namespace {

using kq3::StoredType;
using reader_test::TempDir;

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
    EXPECT_EQ(pressure.dt, 0.002);
    EXPECT_EQ(pressure.points, 3);
    EXPECT_EQ(pressure.type, StoredType::int32);
    EXPECT_EQ(pressure.scale, 0.001);
    EXPECT_EQ(pressure.offset, 2.0);
    EXPECT_EQ(pressure.data_offset, kq3::kHeaderSize + 2 * kq3::kEntrySize);
    const kq3::ChannelInfo& angle = description.channels[1];
    EXPECT_EQ(angle.type, StoredType::float32);
    EXPECT_EQ(angle.points, 2);
    EXPECT_EQ(angle.data_offset, pressure.data_offset + 3 * 4);
}

TEST(Inspect, ReportsAFileThatCannotBeOpened) {
    TempDir dir;
    kq3::Defect defect;
    EXPECT_FALSE(kq3::Inspect(dir.path("missing.kq3"), nullptr, &defect));
    EXPECT_EQ(defect.code, KQ3_ERR_OPEN);
    EXPECT_EQ(defect.system_error, ENOENT);
    EXPECT_EQ(defect.section, "header");
    EXPECT_EQ(defect.field, "file");
    EXPECT_NE(defect.message.find("missing.kq3"), std::string::npos);
}

}  // namespace
