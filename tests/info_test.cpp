// The information entry points on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "platform/file_access.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;
using testenv::Write;

// Writes small files into a scratch directory and checks what get_kq_info, getKqInfo and
// getAllChnNames report for them, from ordinary files to a missing one, one cut inside its table
// and one on a very long path. Output buffers and structures are mostly filled with marker values
// before a call, so the checks can tell what the call wrote from what it left alone. Failures are
// judged by the log lines and the recorded message boxes as well as by the outputs.
class InfoTest : public testenv::ScratchDirTest {};

// The date and time text put into one file, with the six numbers get_kq_info must give for it.
struct DateTimeCase {
    const char* date;
    const char* time;
    int year, month, day, hour, minute, second;
};

TEST_F(InfoTest, ReadsDateAndTimeFields) {
    // The expected numbers fit pieces taken by position, not split at the dashes: in "1-2-345" the
    // first two characters, "1-", give month 1, the two from offset 3, "-3", give day -3, and the
    // last four, "-345", give year -345. In "7" the month and the year both come from the same
    // digit and nothing is left for the day.
    const DateTimeCase cases[] = {
        {"06-12-2006", "14:05:09", 2006, 6, 12, 14, 5, 9},
        {"", "", 0, 0, 0, 0, 0, 0},
        {"12-31-1999", "23:59:58", 1999, 12, 31, 23, 59, 58},
        {"7", "8", 7, 7, 0, 8, 0, 0},                  // shorter than every piece
        {"ab-cd-efgh", "xx:yy:zz", 0, 0, 0, 0, 0, 0},  // no digits
        {"1-2-345", " 9: 8:7", -345, 1, -3, 9, 8, 7},  // signs and leading blanks read
    };
    for (const DateTimeCase& c : cases) {
        kq3::FileData data = FileOf({"A"}, {3});
        data.date_text = c.date;
        data.time_text = c.time;
        Write(Path("t.kq3"), data);
        // One element is enough because the file has one channel; the call stores a point count
        // per channel here.
        int32_t points[1] = {};
        FileInfo info{};
        info.points = points;
        ASSERT_EQ(get_kq_info(&info, Path("t.kq3").c_str()), 1) << c.date;
        EXPECT_EQ(info.year, c.year) << c.date;
        EXPECT_EQ(info.month, c.month) << c.date;
        EXPECT_EQ(info.day, c.day) << c.date;
        EXPECT_EQ(info.hour, c.hour) << c.time;
        EXPECT_EQ(info.minute, c.minute) << c.time;
        EXPECT_EQ(info.second, c.second) << c.time;
    }
}

TEST_F(InfoTest, ReportsCountsNamesAndTrigger) {
    kq3::FileData data = FileOf({"Force", "Strain gauge 2", "T"}, {100, 250, 7});
    data.trigger_point = 42;
    Write(Path("f.kq3"), data);

    // One element more than the file has channels: the last -5 must survive, which shows that the
    // call stops after the third count.
    int32_t points[4] = {-5, -5, -5, -5};
    FileInfo info{};
    info.points = points;
    ASSERT_EQ(get_kq_info(&info, Path("f.kq3").c_str()), 1);
    EXPECT_EQ(info.channel_count, 3);
    // Counts the characters of the names only. The joined list checked below also has two commas
    // and a terminator, so it takes 20 + 2 + 1 = 23 bytes.
    EXPECT_EQ(info.names_length, 5 + 14 + 1);
    EXPECT_EQ(info.max_points, 250);
    EXPECT_EQ(info.trigger_point, 42);
    EXPECT_EQ(points[0], 100);
    EXPECT_EQ(points[1], 250);
    EXPECT_EQ(points[2], 7);
    EXPECT_EQ(points[3], -5);

    FileSummary summary{};
    char names[64];
    getKqInfo(&summary, names, Path("f.kq3").c_str());
    EXPECT_EQ(summary.channel_count, 3);
    EXPECT_EQ(summary.names_length, 20);
    EXPECT_EQ(summary.first_points, 100);  // the first channel's, not the largest
    EXPECT_STREQ(names, "Force,Strain gauge 2,T");

    char all[64];
    getAllChnNames(all, Path("f.kq3").c_str());
    EXPECT_STREQ(all, "Force,Strain gauge 2,T");
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(InfoTest, NamesAreReportedAsStored) {
    // Blanks at either end are kept, and the empty third name shows up as two commas in a row.
    Write(Path("s.kq3"), FileOf({" lead", "trail ", "", "in side"}, {1, 1, 1, 1}));
    char names[64];
    getAllChnNames(names, Path("s.kq3").c_str());
    EXPECT_STREQ(names, " lead,trail ,,in side");
}

TEST_F(InfoTest, FileWithoutChannelsReportsZeroesNotAnEarlierFile) {
    Write(Path("big.kq3"), FileOf({"A", "B"}, {500, 20}));
    Write(Path("empty.kq3"), FileOf({}, {}));
    int32_t points[2] = {};
    FileInfo info{};
    info.points = points;
    ASSERT_EQ(get_kq_info(&info, Path("big.kq3").c_str()), 1);
    ASSERT_EQ(info.max_points, 500);

    // info still holds the big file's results, so the zeroes expected next must be written by the
    // second call. The -7 has to stay, since there is no channel to store a count for.
    points[0] = points[1] = -7;
    ASSERT_EQ(get_kq_info(&info, Path("empty.kq3").c_str()), 1);
    EXPECT_EQ(info.channel_count, 0);
    EXPECT_EQ(info.names_length, 0);
    EXPECT_EQ(info.max_points, 0);
    EXPECT_EQ(points[0], -7);

    // Filled beforehand, so an empty string here can only come from a terminator the call wrote.
    char all[4] = "xyz";
    getAllChnNames(all, Path("empty.kq3").c_str());
    EXPECT_STREQ(all, "");

    FileSummary summary{-1, -1, -1};
    char names[8] = "xxxxxxx";
    getKqInfo(&summary, names, Path("empty.kq3").c_str());
    EXPECT_EQ(summary.channel_count, 0);
    EXPECT_EQ(summary.names_length, 0);
    EXPECT_EQ(summary.first_points, 0);
    EXPECT_STREQ(names, "");
}

TEST_F(InfoTest, FailingPathLogsOnceShowsOneBoxAndGivesEmptyList) {
    const std::string missing = Path("no such file.kq3");
    const std::string expected = "Failed to read file " + missing + " header !";

    char names[16] = "untouched";
    getAllChnNames(names, missing.c_str());
    EXPECT_STREQ(names, "");

    // The 11 here and the 77 below are markers: a failed call empties the name list but leaves
    // channel_count as the caller set it.
    FileSummary summary{11, 12, 13};
    std::strcpy(names, "untouched");
    getKqInfo(&summary, names, missing.c_str());
    EXPECT_STREQ(names, "");
    EXPECT_EQ(summary.channel_count, 11);

    FileInfo info{};
    info.channel_count = 77;
    EXPECT_EQ(get_kq_info(&info, missing.c_str()), 0);
    EXPECT_EQ(info.channel_count, 77);

    // Three failing calls, one per entry point, add up to three equal log lines and three boxes; a
    // box shows the logged text plus a newline.
    EXPECT_EQ(LogLines(), std::vector<std::string>(3, expected));
    ASSERT_EQ(recorder.boxes.size(), 3u);
    for (const testenv::Box& box : recorder.boxes) {
        EXPECT_EQ(box.kind, 0);
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.text, expected + "\n");
    }
}

TEST_F(InfoTest, TruncatedTableIsReportedAsTableFailure) {
    // The cut leaves one entry and 10 bytes of the next, so the header still reads well and the
    // message must name the channels' info instead of the header.
    Write(Path("cut.kq3"), FileOf({"A", "B", "C"}, {4, 4, 4}));
    // Keep the header whole and cut the table short.
    std::filesystem::resize_file(Path("cut.kq3"), kq3::kHeaderSize + kq3::kEntrySize + 10);
    char names[16] = "untouched";
    getAllChnNames(names, Path("cut.kq3").c_str());
    EXPECT_STREQ(names, "");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Failed to read file " + Path("cut.kq3") +
                                                   " channels' info !"});
}

TEST_F(InfoTest, LongPathsWork) {
    std::filesystem::path deep = dir;
    // Eight names of 60 characters, each with a separator, add 8 * 61 = 488 characters to the
    // scratch path, well over the 300 asserted below.
    for (int i = 0; i < 8; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string path = (deep / "x.kq3").string();
    ASSERT_GT(path.size(), 300u);
    char names[8];
    // Windows' 8-bit path calls stop at 259 characters; the message below is still whole.
    if (path.size() <= platform::LongestPath()) {
        Write(path, FileOf({"A"}, {3}));
        getAllChnNames(names, path.c_str());
        EXPECT_STREQ(names, "A");
    }

    // Failing at that length, the message is logged and shown whole.
    const std::string missing = (deep / "missing.kq3").string();
    getAllChnNames(names, missing.c_str());
    const std::string expected = "Failed to read file " + missing + " header !";
    // Exactly one line and one box: the successful read above, where it ran, must not have added
    // any.
    EXPECT_EQ(LogLines(), std::vector<std::string>{expected});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, expected + "\n");
}

}  // namespace
