/*
 * Draws over a single line of standard error: each redraw starts with a carriage return, and
 * destruction overwrites the line with spaces.
 */
#include "progress_bar.h"

#include <cstdio>

namespace kq3tool {

namespace {
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar(bool enabled, size_t total)
    : enabled_(enabled && total > 0), total_(total) {
    // A total of zero leaves the bar disabled, so Update never divides by zero.
    if (enabled_) Draw(0);
}

ProgressBar::~ProgressBar() {
    if (!enabled_) return;
    // Blank the line so that the prompt or the next message starts clean.
    std::fprintf(stderr, "\r%*s\r", kWidth + 16, "");
    std::fflush(stderr);
}

void ProgressBar::Update(size_t done) {
    if (!enabled_) return;
    const int percent =
        done >= total_ ? 100 : static_cast<int>(done * 100.0 / static_cast<double>(total_));
    if (percent != shown_percent_) Draw(percent);
}

void ProgressBar::Draw(int percent) {
    shown_percent_ = percent;
    // Rounds down: 99 percent fills 39 of the 40 cells.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\rkq3: [%.*s%*s] %3d%%", filled,
                 "########################################", kWidth - filled, "", percent);
    std::fflush(stderr);
}

}  // namespace kq3tool
