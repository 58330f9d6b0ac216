// The platform's file calls where POSIX systems and Windows differ by nature: replacing a file
// that is open for reading (which Windows may refuse), positioned writes beside appending ones,
// and a new file's name already taken.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_access.h"
#include "reader_test_support.h"

namespace {

int CreateWith(const std::string& path, const std::string& text) {
    const int fd = platform::CreateNewFile(path);
    if (fd >= 0) {
        EXPECT_TRUE(platform::WriteAll(fd, text.data(), text.size()));
    }
    return fd;
}

std::string ReadAll(int fd, uint64_t size) {
    std::string text(size, '\0');
    EXPECT_TRUE(platform::ReadAt(fd, 0, text.size(), text.data()));
    return text;
}

TEST(PlatformFiles, AFileOpenForReadingCanBeReplacedAndKeepsItsContent) {
    reader_test::TempDir dir;
    const std::string live = dir.path("live.kq3");
    const std::string next = dir.path("next.kq3");
    ASSERT_TRUE(platform::CloseFile(CreateWith(live, "old content")));
    ASSERT_TRUE(platform::CloseFile(CreateWith(next, "new")));

    platform::FileStatus before;
    const int reading = platform::OpenForReading(live.c_str(), &before);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(before.size, 11u);
    // A writer replaces the file while a host has it open.
    const bool replaced = platform::MoveReplacing(next, live);
#ifdef _WIN32
    // Windows may refuse to replace a file that a handle holds open, even one shared for
    // deleting. The refusal must then be an access error that leaves both files as they were.
    if (!replaced) {
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(ReadAll(reading, before.size), "old content");
        EXPECT_TRUE(platform::CloseFile(reading));
        EXPECT_EQ(reader_test::ReadBytes(next), reader_test::Bytes({'n', 'e', 'w'}));
        return;
    }
#endif
    ASSERT_TRUE(replaced) << errno;
    EXPECT_EQ(ReadAll(reading, before.size), "old content");

    platform::FileStatus after;
    const int again = platform::OpenForReading(live.c_str(), &after);
    ASSERT_GE(again, 0);
    EXPECT_EQ(ReadAll(again, after.size), "new");
    EXPECT_FALSE(after.device == before.device && after.inode == before.inode);
    EXPECT_TRUE(platform::CloseFile(again));
    EXPECT_TRUE(platform::CloseFile(reading));
}

TEST(PlatformFiles, AWriteAtAnOffsetLeavesTheAppendingPositionAlone) {
    reader_test::TempDir dir;
    const std::string path = dir.path("out.kq3");
    const int fd = CreateWith(path, "....tail");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::WriteAt(fd, 0, "head", 4));
    ASSERT_TRUE(platform::WriteAll(fd, "+more", 5));
    EXPECT_EQ(ReadAll(fd, 13), "headtail+more");
    EXPECT_TRUE(platform::CloseFile(fd));
}

TEST(PlatformFiles, ANewFileNeverTakesAnExistingName) {
    reader_test::TempDir dir;
    const std::string path = dir.path("taken.kq3");
    ASSERT_TRUE(platform::CloseFile(CreateWith(path, "first")));
    errno = 0;
    EXPECT_EQ(platform::CreateNewFile(path), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(reader_test::ReadBytes(path), reader_test::Bytes({'f', 'i', 'r', 's', 't'}));
}

}  // namespace
