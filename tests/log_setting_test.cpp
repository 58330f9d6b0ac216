// Where the log lines go: the default file, another file, or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "loadkq/loadkq_ext.h"
#include "platform/log_file.h"
#include "support/test_env.h"

namespace {

class LogSettingTest : public testenv::ScratchDirTest {
  protected:
    void TearDown() override {
        kq_set_log_file(KQ_DEFAULT_LOG_FILE);
        ScratchDirTest::TearDown();
    }
    // A failing call of the fifteen exports, which logs one line.
    void FailOn(const std::string& path) {
        char names[4];
        getAllChnNames(names, path.c_str());
    }
    static std::string HeaderFailure(const std::string& path) {
        return "Failed to read file " + path + " header !";
    }
    // A log line as the file holds it: written in text mode, so CR LF on Windows.
    static std::string LoggedLine(const std::string& text) {
        return text + platform::TextLineEnd();
    }
};

TEST_F(LogSettingTest, LinesGoWhereTheHostSaysAndBackToTheDefault) {
    std::filesystem::create_directory("logs");
    ASSERT_EQ(kq_set_log_file("logs/mine.log"), KQ_OK);
    FailOn("a.kq3");
    std::filesystem::current_path("logs");  // a relative name follows the current directory
    FailOn("b.kq3");
    std::filesystem::current_path(dir);
    ASSERT_EQ(kq_set_log_file(KQ_DEFAULT_LOG_FILE), KQ_OK);
    FailOn("c.kq3");
    EXPECT_EQ(testenv::ReadAll(dir / "logs" / "mine.log"), LoggedLine(HeaderFailure("a.kq3")));
    EXPECT_FALSE(std::filesystem::exists(dir / "logs" / "logs"));
    EXPECT_EQ(LogLines(), std::vector<std::string>{HeaderFailure("c.kq3")});

    const std::string absolute = (dir / "absolute.log").string();
    ASSERT_EQ(kq_set_log_file(absolute.c_str()), KQ_OK);
    std::filesystem::current_path("logs");
    FailOn("d.kq3");
    std::filesystem::current_path(dir);
    EXPECT_EQ(testenv::ReadAll(absolute), LoggedLine(HeaderFailure("d.kq3")));
}

TEST_F(LogSettingTest, NoLogFileDropsTheLinesButNotTheBoxes) {
    ASSERT_EQ(kq_set_log_file(nullptr), KQ_OK);
    FailOn("a.kq3");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, HeaderFailure("a.kq3") + "\n");

    // The program still hears of a failure through its error record.
    kq_error error{};
    kq_load load{};
    EXPECT_EQ(kq_load_all(&load, 0, "b.kq3", &error), KQ_E_CANNOT_READ);
    EXPECT_EQ(error.message,
              HeaderFailure("b.kq3") + "\ncannot open b.kq3: No such file or directory");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(LogSettingTest, AFolderThatDoesNotExistIsRefused) {
    EXPECT_EQ(kq_set_log_file(Path("no such folder/lines.log").c_str()), KQ_E_BAD_ARGUMENT);
    // The setting stays: the lines still go to the default file.
    FailOn("a.kq3");
    EXPECT_TRUE(std::filesystem::exists(dir / KQ_DEFAULT_LOG_FILE));
    EXPECT_EQ(kq_set_log_file(Path("lines.log").c_str()), KQ_OK);
}

// A line that cannot be written is lost, and a program that takes its errors is told so.
TEST_F(LogSettingTest, ALostLogLineIsToldToTheProgram) {
    const std::string folder = Path("a folder");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(kq_set_log_file(folder.c_str()), KQ_OK);
    kq_error error{};
    kq_load load{};
    EXPECT_EQ(kq_load_all(&load, 0, "b.kq3", &error), KQ_E_CANNOT_READ);
    // The reason is the system's: "Is a directory" here, "Permission denied" on Windows.
    const std::string start = HeaderFailure("b.kq3") +
                              "\ncannot open b.kq3: No such file or directory"
                              "\nThe log line could not be written: " +
                              folder + ": ";
    EXPECT_EQ(std::string(error.message).substr(0, start.size()), start) << error.message;
    EXPECT_GT(std::string(error.message).size(), start.size());
}

TEST_F(LogSettingTest, AnEmptyNameIsRefusedAndChangesNothing) {
    ASSERT_EQ(kq_set_log_file("kept.log"), KQ_OK);
    EXPECT_EQ(kq_set_log_file(""), KQ_E_BAD_ARGUMENT);
    FailOn("a.kq3");
    EXPECT_EQ(testenv::ReadAll(dir / "kept.log"), LoggedLine(HeaderFailure("a.kq3")));
}

// A handler that throws breaks its contract; the library still reports what reached it for
// what it is, an unexpected failure, never running out of memory.
std::vector<std::string> handled;
void ThrowingOnce(int, const char*, const char* text, void*) {
    handled.push_back(text);
    if (handled.size() == 1) throw std::runtime_error("thrown by the handler");
}

TEST_F(LogSettingTest, AnExceptionFromTheHandlerIsReportedAsWhatItIs) {
#if defined(_WIN32) && defined(__i386__)
    // 32-bit mingw modules each carry their own unwinder, and an exception cannot cross from
    // the test's module into the DLL's: it ends the process before the library can catch it.
    GTEST_SKIP() << "exceptions do not cross 32-bit mingw modules";
#endif
    handled.clear();
    kq_set_message_handler(ThrowingOnce, nullptr);
    FailOn(Path("missing.kq3"));
    kq_set_message_handler(nullptr, nullptr);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[1], "Unexpected failure while reading file " + Path("missing.kq3") +
                              ": thrown by the handler !\n");
}

}  // namespace
