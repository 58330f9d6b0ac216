// The message log and its presenter, seen through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "platform/log_file.h"
#include "platform/message_box.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;
using testenv::Write;

// Provokes failures and notices through the exports and compares what reaches two outputs: the log
// file recod.log, and the message boxes, which most tests read from the recorder. Header failures
// come from FailOn on a path that cannot be read, with HeaderFailure building the expected text. A
// failure's log line is the bare message and its box adds a newline, while a notice appears only
// as a box. The log's name is relative, so the current directory at the time of the call decides
// which file is checked.
class LogTest : public testenv::ScratchDirTest {
  protected:
    // Four bytes are enough only because a failing call leaves an empty string in names; a
    // readable file would need room for its channel names.
    void FailOn(const std::string& path) {
        char names[4];
        getAllChnNames(names, path.c_str());
    }
    static std::string HeaderFailure(const std::string& path) {
        return "Failed to read file " + path + " header !";
    }
};

TEST_F(LogTest, LinesAppendInCallOrderAfterExistingContent) {
    {
        // The inner scope closes the stream, so the earlier line is on disk before the library
        // appends to the same file.
        std::ofstream existing("recod.log");
        existing << "earlier line\n";
    }
    FailOn(Path("one.kq3"));
    FailOn(Path("two %s %d %%.kq3"));  // percent signs are written as they stand
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"earlier line", HeaderFailure(Path("one.kq3")),
                                                    HeaderFailure(Path("two %s %d %%.kq3"))}));
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[1].text, HeaderFailure(Path("two %s %d %%.kq3")) + "\n");
}

TEST_F(LogTest, LogFollowsTheCurrentDirectory) {
    std::filesystem::create_directory(dir / "first");
    std::filesystem::create_directory(dir / "second");
    std::filesystem::current_path(dir / "first");
    FailOn("a.kq3");
    std::filesystem::current_path(dir / "second");
    FailOn("b.kq3");
    // Written in text mode: the line ends as the system ends lines (CR LF on Windows).
    const std::string line_end = platform::TextLineEnd();
    // The whole content is compared, so a line that went to the other folder, or was written
    // twice, fails here as well.
    EXPECT_EQ(testenv::ReadAll(dir / "first" / "recod.log"), HeaderFailure("a.kq3") + line_end);
    EXPECT_EQ(testenv::ReadAll(dir / "second" / "recod.log"), HeaderFailure("b.kq3") + line_end);
    EXPECT_FALSE(std::filesystem::exists(dir / "recod.log"));
}

TEST_F(LogTest, UnwritableLogLosesTheLineButStillShowsTheBox) {
    std::filesystem::create_directory("recod.log");  // cannot be opened as a file
    // The buffer starts non-empty so that the empty string expected below can only come from the
    // call.
    char names[8] = "keep";
    getAllChnNames(names, Path("missing.kq3").c_str());
    EXPECT_STREQ(names, "");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, HeaderFailure(Path("missing.kq3")) + "\n");
}

TEST_F(LogTest, NoticeIsShownButNotLogged) {
    Write(Path("f.kq3"), FileOf({"A", "B"}, {2, 2}));
    double data[4];
    int32_t points[2];
    LoadResult result{};
    result.data = data;
    result.points = points;
    // One unmatched name does not fail the load: the call returns 1 and counts B alone. The blank
    // after the comma is not part of the name the notice shows.
    ASSERT_EQ(LoadChnsByNames(&result, "B, nope", Path("f.kq3").c_str()), 1);
    EXPECT_EQ(result.channel_count, 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, 1);
    EXPECT_EQ(recorder.boxes[0].title, "Notice");
    EXPECT_EQ(recorder.boxes[0].text, "Failed to find Channel nope !");
    EXPECT_FALSE(std::filesystem::exists("recod.log"));
}

TEST_F(LogTest, DefaultPresenterWritesBoxesToStandardError) {
    if (platform::HasMessageBoxes()) GTEST_SKIP() << "boxes go to the desktop here";
    Write(Path("f.kq3"), FileOf({"A"}, {2}));
    // A null handler takes the recorder out of the path, so the boxes reach the default presenter,
    // whose output is captured.
    kq_set_message_handler(nullptr, nullptr);
    testing::internal::CaptureStderr();
    FailOn("missing.kq3");
    double data[2];
    int32_t points[1];
    LoadResult result{};
    result.data = data;
    result.points = points;
    LoadChnsByNames(&result, "Z", Path("f.kq3").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // The failure text already ends in a newline and the notice text does not, yet both come out
    // as exactly one line.
    EXPECT_EQ(err,
              "Error: " + HeaderFailure("missing.kq3") + "\nNotice: Failed to find Channel Z !\n");
}

// A name or path from outside cannot forge a line: its control bytes are written as \xHH,
// the rest (8-bit characters, backslashes) as it stands.
TEST_F(LogTest, ControlBytesOfNamesAndPathsAreEscaped) {
    const std::string odd_path = Path("a\rb\nc\x7f\xe9\\d.kq3");
    // Bytes 0x0d, 0x0a and 0x7f become escapes, while 0xe9 and the backslash pass through.
    const std::string shown_path = Path("a\\x0db\\x0ac\\x7f\xe9\\d.kq3");
    FailOn(odd_path);

    // A channel whose samples are gone fails with its name in the message.
    const std::string cut = Path("cut.kq3");
    Write(cut, FileOf({"ok", "forged\nFailed to read file x header !\t"}, {2, 3}));
    // Losing the last byte damages only the second channel's samples; the table stays readable, so
    // the name is known and "ok" still loads.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1);
    double data[8];
    int32_t points[2];
    char name[64];
    LoadResult result{};
    result.data = data;
    result.points = points;
    EXPECT_EQ(LoadIthChns(&result, 1, name, cut.c_str()), 0);
    // A requested name that matches nothing reaches the notice escaped too.
    ASSERT_EQ(LoadChnsByNames(&result, "ok,x\x1by", cut.c_str()), 1);

    const std::string load_failure =
        "Failed to load 1th channel 'forged\\x0aFailed to read file x header !\\x09' data !";
    // Two lines prove that the newline inside the channel name started no third one, and that the
    // notice was not logged.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{HeaderFailure(shown_path), load_failure}));
    ASSERT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.boxes[0].text, HeaderFailure(shown_path) + "\n");
    EXPECT_EQ(recorder.boxes[1].text, load_failure + "\n");
    EXPECT_EQ(recorder.boxes[2].text, "Failed to find Channel x\\x1by !");
}

TEST(VersionTest, ReportsTheLibraryVersion) {
    const std::string version = kq_version();
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2);
}

}  // namespace
