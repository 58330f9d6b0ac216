// kq3_write_file's own checks and its error text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "kq3/kq3_writer_c.h"
#include "reader_test_support.h"

namespace {

const double kSamples[] = {1.0, 2.0, 3.0};

TEST(CWriter, RefusesBadChannelsAndLeavesTheTargetAlone) {
    reader_test::TempDir dir;
    const std::string target = dir.path("target.kq3");
    const reader_test::Bytes before = {'k', 'e', 'e', 'p'};
    reader_test::WriteBytes(target, before);
    const kq3_channel_spec sound = {"Force", "kN", 0.001, KQ3_STORED_INT16, kSamples, 3};
    const std::pair<const char*, std::function<void(kq3_channel_spec*)>> cases[] = {
        {"stored type 0", [](kq3_channel_spec* c) { c->stored_type = 0; }},
        {"stored type 5", [](kq3_channel_spec* c) { c->stored_type = 5; }},
        {"negative points", [](kq3_channel_spec* c) { c->points = -1; }},
        {"points above INT32_MAX", [](kq3_channel_spec* c) { c->points = int64_t{1} << 31; }},
        {"null samples", [](kq3_channel_spec* c) { c->samples = nullptr; }},
        {"null name", [](kq3_channel_spec* c) { c->name = nullptr; }},
        {"name of 48 bytes",
         [](kq3_channel_spec* c) { c->name = "123456789012345678901234567890123456789012345678"; }},
    };
    for (const auto& [label, spoil] : cases) {
        SCOPED_TRACE(label);
        kq3_channel_spec channel = sound;
        spoil(&channel);
        char error[128] = "";
        EXPECT_NE(kq3_write_file(target.c_str(), "d", "t", 1, &channel, 1, error, sizeof error), 0);
        EXPECT_GT(std::strlen(error), 0u);
        EXPECT_EQ(reader_test::ReadBytes(target), before);
    }
    char error[128] = "";
    EXPECT_NE(kq3_write_file(target.c_str(), nullptr, "t", 1, &sound, 1, error, sizeof error), 0);
    EXPECT_NE(kq3_write_file(target.c_str(), "d", "t", 1, nullptr, 1, error, sizeof error), 0);
    EXPECT_NE(kq3_write_file(target.c_str(), "d", "t", 1, &sound, -1, error, sizeof error), 0);
    EXPECT_EQ(reader_test::ReadBytes(target), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.kq3"});

    EXPECT_EQ(kq3_write_file(target.c_str(), "d", "t", 1, &sound, 1, error, sizeof error), 0);
    EXPECT_STREQ(error, "");
}

TEST(CWriter, ErrorTextIsTruncatedToTheBuffer) {
    reader_test::TempDir dir;
    const std::string path = dir.path("out.kq3");
    const kq3_channel_spec bad = {"Force", "kN", 0.001, 9, kSamples, 3};
    char error[16];
    std::memset(error, '#', sizeof error);
    EXPECT_NE(kq3_write_file(path.c_str(), "d", "t", 1, &bad, 1, error, 8), 0);
    EXPECT_EQ(std::strlen(error), 7u);
    EXPECT_EQ(std::string(error + 8, 8), std::string(8, '#'));

    std::memset(error, '#', sizeof error);
    EXPECT_NE(kq3_write_file(path.c_str(), "d", "t", 1, &bad, 1, error, 0), 0);
    EXPECT_EQ(error[0], '#');
    EXPECT_NE(kq3_write_file(path.c_str(), "d", "t", 1, &bad, 1, nullptr, 99), 0);
}

}  // namespace
