// Shared test fixtures: a scratch directory to work in, and a recorder of the library's boxes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testenv {

struct Box {
    int kind;
    std::string title;
    std::string text;
};

// Records every box the library shows while it lives; the default presenter comes back after.
class BoxRecorder {
  public:
    BoxRecorder();
    ~BoxRecorder();
    std::vector<Box> boxes;
    size_t Count(int kind) const;
};

// Each test runs in a fresh directory of its own, so that "recod.log" starts empty.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path dir;
    BoxRecorder recorder;

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The lines of "recod.log" in the current directory, without their line ends; none when
    // it does not exist.
    std::vector<std::string> LogLines() const;

  private:
    std::filesystem::path previous;
};

std::string ReadAll(const std::filesystem::path& path);

}  // namespace testenv
