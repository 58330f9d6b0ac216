/*
 * Gives each test an empty working directory and catches the library's message boxes in a list.
 * The recorder registers itself as the message handler for as long as it lives, and the fixture
 * enters its directory in SetUp and leaves it in TearDown. LogLines relies on that, since it opens
 * the log by a relative name.
 */
#include "test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "loadkq/loadkq_ext.h"
#include "platform/log_file.h"
#include "temp_dir.h"

namespace testenv {
namespace {

// context is the recorder that its constructor registered; the texts are copied into std::string.
void Record(int kind, const char* title, const char* text, void* context) {
    static_cast<BoxRecorder*>(context)->boxes.push_back({kind, title, text});
}

}  // namespace

BoxRecorder::BoxRecorder() {
    // The library keeps this address, so the recorder must stay where it is until its destructor
    // runs.
    kq_set_message_handler(Record, this);
}

BoxRecorder::~BoxRecorder() {
    kq_set_message_handler(nullptr, nullptr);
}

size_t BoxRecorder::Count(int kind) const {
    size_t n = 0;
    for (const Box& box : boxes) n += box.kind == kind ? 1 : 0;
    return n;
}

void ScratchDirTest::SetUp() {
    // Saved before anything can fail, because TearDown goes back to it.
    previous = std::filesystem::current_path();
    dir = MakeTempDir("loadkq-test-");
    ASSERT_FALSE(dir.empty());
    std::filesystem::current_path(dir);
}

void ScratchDirTest::TearDown() {
    // Left first, since Windows does not remove a directory that is some process's current one.
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> ScratchDirTest::LogLines() const {
    // Split at the system's line end exactly, so that a line ended otherwise shows up whole.
    const std::string content = ReadAll("recod.log");
    const std::string line_end = platform::TextLineEnd();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = content.find(line_end, start)) != std::string::npos;
         start = end + line_end.size()) {
        lines.push_back(content.substr(start, end - start));
    }
    // Text after the last line end counts as a line: with "\n" as line end, "a\nb" gives "a" and
    // "b".
    if (start < content.size()) lines.push_back(content.substr(start));
    return lines;
}

std::string ReadAll(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty text, so a missing log has no lines.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace testenv
