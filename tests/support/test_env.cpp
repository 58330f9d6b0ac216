#include "test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "loadkq/loadkq_ext.h"

namespace testenv {
namespace {

void Record(int kind, const char* title, const char* text, void* context) {
    static_cast<BoxRecorder*>(context)->boxes.push_back({kind, title, text});
}

}  // namespace

BoxRecorder::BoxRecorder() {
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
    previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "loadkq-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::current_path(dir);
}

void ScratchDirTest::TearDown() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> ScratchDirTest::LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in("recod.log", std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace testenv
