// The inspector and kq3_check on the shared table of damaged files.
#include <gtest/gtest.h>

#include <string>

#include "kq3/kq3.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_inspect.h"
#include "kq3/memory_byte_source.h"
#include "reader_test_support.h"
#include "support/malformed_cases.h"

namespace {

// The inspector finds the defect in the section where the reader fails, names the first bad
// channel for samples outside the file, and describes the file up to the defect. Files that
// every reader call accepts are sound to it, whatever kq3_check thinks of their values.
TEST(Inspect, NamesTheFirstDefect) {
    for (const malformed::Case& c : malformed::Cases().cases) {
        SCOPED_TRACE(c.name);
        const kq3::MemoryByteSource source(c.bytes.data(), c.bytes.size());
        kq3::FileDescription description;
        kq3::Defect defect;
        // The checks of every opening: the fields, then the header and table checksums.
        const bool sound = kq3::InspectSource(source, &description, &defect) &&
                           kq3::VerifyHeaderChecksum(source, description, &defect);
        if (c.fails_at == malformed::FailsAt::kNothing) {
            EXPECT_TRUE(sound) << defect.message;
            continue;
        }
        ASSERT_FALSE(sound);
        const char* sections[] = {"header", "table", "data"};
        EXPECT_EQ(defect.section, sections[static_cast<int>(c.fails_at)]);
        if (c.fails_at == malformed::FailsAt::kData) {
            EXPECT_EQ(defect.channel, c.bad_channels.at(0));
            EXPECT_EQ(description.channels.size(), 3u);
        } else if (defect.code != KQ3_ERR_CHECKSUM) {
            // (A checksum is verified over a table that was read.)
            EXPECT_TRUE(description.channels.empty());
        }
        EXPECT_EQ(defect.code, c.check_code);
    }
}

// kq3_check returns the table's code and fills the defect record with the pieces of the text
// that kq3 check prints; a failing check always names a section and a field.
TEST(Check, ReportsTheTablesDefect) {
    reader_test::TempDir dir;
    const std::string path = dir.path("broken.kq3");
    for (const malformed::Case& c : malformed::Cases().cases) {
        SCOPED_TRACE(c.name);
        reader_test::WriteBytes(path, c.bytes);
        kq3_defect defect;
        EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), c.check_code);
        EXPECT_EQ(defect.code, c.check_code);
        if (c.check_code == KQ3_OK) {
            EXPECT_EQ(c.check, "ok");
            EXPECT_STREQ(defect.message, "");
            continue;
        }
        std::string text = defect.section;
        if (defect.channel >= 0) {
            text += ", channel " + std::to_string(defect.channel);
            if (defect.channel_name[0] != '\0') {
                text += std::string(" (\"") + defect.channel_name + "\")";
            }
        }
        text += std::string(", field ") + defect.field + ": " + defect.message;
        EXPECT_EQ(text, c.check);
        // --quick leaves out only the samples' checksums, which these files do not have.
        EXPECT_EQ(kq3_check(path.c_str(), KQ3_CHECK_QUICK, &defect), c.check_code);
    }
}

}  // namespace
