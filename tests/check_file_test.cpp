// kq_check_file: a flipped byte in the header, the table or a channel's samples is found and
// named; the quick check reads no samples; files without checksums are judged by their
// fields; the loads never verify.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kq3/kq3_format.h"
#include "loadkq/loadkq_ext.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;

// Channels A (3 float64 samples), B (5), C (2): their samples lie one after another after
// the table.
constexpr size_t kTable = kq3::kHeaderSize;
constexpr size_t kData = kTable + 3 * kq3::kEntrySize;
constexpr size_t kDataOfB = kData + 3 * 8;

void FlipByte(const std::string& path, size_t at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(at));
    const char byte = static_cast<char>(file.get() ^ 0x10);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(byte);
}

class CheckFileTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        path = Path("f.kq3");
    }
    void WriteFile(bool checksums) {
        kq3::WriteOptions options;
        options.checksums = checksums;
        std::string reason;
        ASSERT_EQ(kq3::WriteFileChecked(path, FileOf({"A", "B", "C"}, {3, 5, 2}), options, &reason),
                  KQ3_OK)
            << reason;
    }
    std::string path;
    kq_error error{};
};

TEST_F(CheckFileTest, ASoundFilePasses) {
    WriteFile(true);
    for (int32_t flags : {0, KQ_CHECK_QUICK}) {
        EXPECT_EQ(kq_check_file(path.c_str(), flags, &error), KQ_OK);
        EXPECT_EQ(error.code, KQ_OK);
        EXPECT_STREQ(error.message, "");
    }
    EXPECT_EQ(recorder.boxes.size(), 0u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(CheckFileTest, AFlippedByteIsNamedByItsSectionOrChannel) {
    struct Case {
        const char* what;
        size_t at;
        const char* named;  // in the message after "File PATH is damaged: "
        bool quick_finds_it;
    };
    const Case cases[] = {
        {"the header's trigger point", kq3::kHeaderTriggerPoint + 1,
         "header, field header_checksum: ", true},
        // 'B' with bit 4 flipped reads 'R'.
        {"the table's second name", kTable + kq3::kEntrySize + kq3::kEntryName,
         "table, channel 1 ('R'), field entry_checksum: ", true},
        {"a data checksum in the table", kTable + kq3::kEntryChecksum,
         "table, channel 0 ('A'), field entry_checksum: ", true},
        {"a sample of channel 1", kDataOfB + 13,
         "data, channel 1 ('B'), field data_checksum: ", false},
        {"the last sample of channel 2", kDataOfB + 5 * 8 + 15,
         "data, channel 2 ('C'), field data_checksum: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(true);
        FlipByte(path, c.at);
        ASSERT_EQ(kq_check_file(path.c_str(), 0, &error), KQ_E_DAMAGED);
        EXPECT_EQ(error.code, KQ_E_DAMAGED);
        const std::string start = "File " + path + " is damaged: " + c.named;
        EXPECT_EQ(std::string(error.message).substr(0, start.size()), start) << error.message;
        EXPECT_NE(std::strstr(error.message, "do not match their checksum"), nullptr);
        EXPECT_EQ(std::string(error.message).back(), '!');
        EXPECT_EQ(kq_check_file(path.c_str(), KQ_CHECK_QUICK, &error),
                  c.quick_finds_it ? KQ_E_DAMAGED : KQ_OK);

        // The loads verify what every opening reads, the header and the table, and give the
        // table's message for damage there; a flipped sample loads as it now reads.
        std::vector<double> data(20);
        kq_load load{};
        load.data = data.data();
        load.data_capacity = data.size();
        if (c.quick_finds_it) {
            EXPECT_EQ(kq_load_all(&load, 0, path.c_str(), &error), KQ_E_CANNOT_READ);
            EXPECT_EQ(std::string(error.message),
                      "Failed to read file " + path + " channels' info !");
        } else {
            EXPECT_EQ(kq_load_all(&load, 0, path.c_str(), &error), KQ_OK) << error.message;
        }
    }
    // A program that takes its errors gets no box; the log keeps a line per failure.
    EXPECT_EQ(recorder.boxes.size(), 0u);
    // (5 checks, 3 quick checks, 3 loads of a damaged table.)
    EXPECT_EQ(LogLines().size(), 5u + 3u + 3u);
}

TEST_F(CheckFileTest, WithoutAnErrorRecordAFailureIsLoggedAndShown) {
    WriteFile(true);
    FlipByte(path, kData + 2);
    EXPECT_EQ(kq_check_file(path.c_str(), 0, nullptr), KQ_E_DAMAGED);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, lines[0] + "\n");
    EXPECT_EQ(lines[0].rfind("File " + path + " is damaged: data, channel 0 ('A')", 0), 0u);
}

// Files from earlier writers carry no checksums: they pass on their fields alone and load
// exactly as before, and a field the writer refuses is still found.
TEST_F(CheckFileTest, FilesWithoutChecksumsAreJudgedByTheirFields) {
    WriteFile(false);
    FlipByte(path, kDataOfB + 13);
    EXPECT_EQ(kq_check_file(path.c_str(), 0, &error), KQ_OK) << error.message;

    const double zero = 0.0;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kTable + kq3::kEntrySize + kq3::kEntryDt));
    file.write(reinterpret_cast<const char*>(&zero), sizeof zero);
    file.close();
    ASSERT_EQ(kq_check_file(path.c_str(), KQ_CHECK_QUICK, &error), KQ_E_DAMAGED);
    EXPECT_EQ(std::string(error.message)
                  .rfind("File " + path + " is damaged: table, channel 1 ('B'), field dt: ", 0),
              0u)
        << error.message;
}

// The bytes an earlier writer made (no flag, zero where the checksums go) load exactly as the
// same file with checksums.
TEST_F(CheckFileTest, FilesWithAndWithoutChecksumsLoadTheSame) {
    struct Loaded {
        std::vector<double> data = std::vector<double>(16, -1.0);
        std::vector<int32_t> points = std::vector<int32_t>(3, -1);
        std::vector<char> names = std::vector<char>(8, '#');
        kq_load load{};
    };
    Loaded loaded[2];
    for (bool checksums : {false, true}) {
        WriteFile(checksums);
        Loaded& l = loaded[checksums ? 1 : 0];
        l.load.data = l.data.data();
        l.load.data_capacity = l.data.size();
        l.load.points = l.points.data();
        l.load.points_capacity = l.points.size();
        l.load.names = l.names.data();
        l.load.names_capacity = l.names.size();
        ASSERT_EQ(kq_load_all(&l.load, KQ_WITH_TIME, path.c_str(), &error), KQ_OK) << error.message;
    }
    EXPECT_EQ(loaded[0].data, loaded[1].data);
    EXPECT_EQ(loaded[0].points, loaded[1].points);
    EXPECT_EQ(loaded[0].names, loaded[1].names);
    EXPECT_EQ(loaded[0].load.dt, loaded[1].load.dt);
    EXPECT_EQ(loaded[0].load.channel_count, 4);
    EXPECT_EQ(loaded[0].data[3 + 5 + 2 + 4], 2.0);  // the time channel: 4 * dt
}

// A name read from the file cannot forge a line of the log: its control bytes are escaped.
TEST_F(CheckFileTest, ControlBytesOfANameAreEscaped) {
    kq3::FileData data = FileOf({"A", "B"}, {3, 5});
    data.channels[1].name = "B\nFile x.kq3 is sound !";
    testenv::Write(path, data);
    FlipByte(path, kq3::kHeaderSize + 2 * kq3::kEntrySize + 3 * 8 + 1);
    ASSERT_EQ(kq_check_file(path.c_str(), 0, nullptr), KQ_E_DAMAGED);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channel 1 ('B\\x0aFile x.kq3 is sound !')"), std::string::npos)
        << lines[0];
}

TEST_F(CheckFileTest, WhatCannotBeReadAndBadArguments) {
    EXPECT_EQ(kq_check_file(Path("missing.kq3").c_str(), 0, &error), KQ_E_CANNOT_READ);
    EXPECT_NE(std::strstr(error.message, "No such file or directory"), nullptr) << error.message;
    {
        std::ofstream other(Path("other.kq3"), std::ios::binary);
        other << "not a channel file at all, but long enough to hold a header of 64 bytes..";
    }
    EXPECT_EQ(kq_check_file(Path("other.kq3").c_str(), 0, &error), KQ_E_CANNOT_READ);
    EXPECT_NE(std::strstr(error.message, "magic"), nullptr) << error.message;

    WriteFile(true);
    EXPECT_EQ(kq_check_file(nullptr, 0, &error), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_check_file(path.c_str(), 2, &error), KQ_E_BAD_ARGUMENT);
    EXPECT_EQ(kq_check_file(path.c_str(), -1, &error), KQ_E_BAD_ARGUMENT);
    EXPECT_STREQ(kq_strerror(KQ_E_DAMAGED), "the file is damaged");
}

}  // namespace
