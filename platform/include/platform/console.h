// The standard streams as a command-line tool sees them.
#pragma once

#include <cstdio>
#include <ctime>

namespace platform {

// The stream is a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);

// From now on bytes pass through the stream unchanged: no CR LF translation on Windows, where
// text mode is the default; nothing to do elsewhere.
void UseBinaryMode(std::FILE* stream);

// The local time of `when`, from a call that is safe beside other threads.
std::tm LocalTime(std::time_t when);

}  // namespace platform
