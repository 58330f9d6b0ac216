// A .kq3 file written to standard output ("-" as the file to make).
#pragma once

#include <functional>
#include <string>

namespace kq3tool {

// Calls write with a temporary path to make the file at (and "standard output" to name it in
// messages), then copies the file out and removes it. A failure's text names standard output,
// never the temporary name.
void WriteToStandardOutput(
    const std::function<void(const std::string& path, const std::string& shown)>& write);

// Throws a usage Failure when standard output is a terminal.
void RefuseTerminalOutput();

}  // namespace kq3tool
