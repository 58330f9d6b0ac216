// Counts the library's message boxes during a benchmark run: any box means a call failed, and
// the run then ends with a non-zero status instead of printing them between timings.
#pragma once

#include <cstdio>

#include "loadkq/loadkq_ext.h"

namespace bench {

class MessageCounter {
  public:
    MessageCounter() { kq_set_message_handler(Count, this); }
    ~MessageCounter() { kq_set_message_handler(nullptr, nullptr); }
    MessageCounter(const MessageCounter&) = delete;
    MessageCounter& operator=(const MessageCounter&) = delete;

    // 0 when no box was raised; otherwise says so on standard error and returns 1.
    int ExitStatus() const {
        if (count_ == 0) return 0;
        std::fprintf(stderr, "%d message boxes were raised: some calls failed\n", count_);
        return 1;
    }

  private:
    static void Count(int, const char*, const char*, void* self) {
        ++static_cast<MessageCounter*>(self)->count_;
    }
    int count_ = 0;
};

}  // namespace bench
