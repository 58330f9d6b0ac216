// The inspector on the shared table of damaged files.
#include <gtest/gtest.h>

#include <string>

#include "kq3/kq3_inspect.h"
#include "kq3/memory_byte_source.h"
#include "support/malformed_cases.h"

namespace {

// Every case of the shared table of damaged files: the defect lies in the section where the
// reader fails, names the first bad channel for samples outside the file, and is the message
// that kq3 check shows.
TEST(Inspect, NamesTheFirstDefect) {
    for (const malformed::Case& c : malformed::Cases().cases) {
        SCOPED_TRACE(c.name);
        const kq3::MemoryByteSource source(c.bytes.data(), c.bytes.size());
        kq3::FileDescription description;
        kq3::Defect defect;
        const bool sound = kq3::InspectSource(source, &description, &defect);
        if (c.fails_at == malformed::FailsAt::kNothing) {
            EXPECT_TRUE(sound) << defect.message;
            EXPECT_EQ(c.check, "ok");
            continue;
        }
        ASSERT_FALSE(sound);
        const char* sections[] = {"header", "table", "data"};
        EXPECT_EQ(defect.section, sections[static_cast<int>(c.fails_at)]);
        if (c.fails_at == malformed::FailsAt::kData) {
            EXPECT_EQ(defect.channel, c.bad_channels.at(0));
            // Described in full up to the samples.
            EXPECT_EQ(description.channels.size(), 3u);
        } else {
            EXPECT_TRUE(description.channels.empty());
        }
        const std::string tail = "field " + defect.field + ": " + defect.message;
        ASSERT_GE(c.check.size(), tail.size());
        EXPECT_EQ(c.check.substr(c.check.size() - tail.size()), tail);
        EXPECT_EQ(c.check.rfind(defect.section, 0), 0u);
    }
}

}  // namespace
