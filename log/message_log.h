// The message log: failure lines appended to "recod.log" with an error box, and notice boxes.
#pragma once

#include <string>

#include "platform/lock.h"

namespace loadkq {

class CMessageLog {
  public:
    CMessageLog();

    // Appends text as one line to the log file; a severity above 2 also shows the error box,
    // with the lock held until the box has been dealt with. The lock lets its own thread in
    // again: a message added from inside the box is logged and shown at once. A log file that
    // cannot be opened loses the line; the box is still shown.
    void AddMessage(std::string text, int severity);

    // Where later lines go; an empty name turns the log file off.
    void SetFileName(std::string name);

  private:
    platform::Lock lock;
    std::string file_name;  // empty: no log file
};

extern CMessageLog theLog;

// Shows the notice box; logs nothing and takes no lock.
void ShowNotice(std::string text);

// printf-style formatting into a string of any length.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace loadkq
