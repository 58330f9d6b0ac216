// A progress bar on standard error for long-running exports, redrawn only when the shown
// percentage changes.
#pragma once

#include <cstddef>

namespace kq3tool {

class ProgressBar {
  public:
    // Shows nothing unless enabled; total is the amount of work that Advance counts towards.
    ProgressBar(bool enabled, size_t total);
    ~ProgressBar();  // clears the bar
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(size_t done);

  private:
    void Draw(int percent);

    bool enabled_;
    size_t total_;
    int shown_percent_ = -1;
};

}  // namespace kq3tool
