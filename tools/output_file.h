// Where a command's text output goes: standard output, or a named file that appears only
// when complete. A named file goes through kq3::AtomicFile, the helper every file of the
// project is written with: a temporary file in the same directory renamed onto the name at the
// end, so a failed command leaves no partial file behind and whatever was there before stays
// untouched, also when the command is interrupted by SIGINT, SIGTERM or SIGHUP; the file gets
// the permissions of a new file under the umask.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "kq3/atomic_file.h"
#include "platform/interrupts.h"

namespace kq3tool {

class OutputFile {
  public:
    // An empty path means standard output.
    explicit OutputFile(const std::string& path);
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool is_terminal() const;  // output goes to a terminal
    void Write(std::string_view text);
    void Flush();  // hands what has been written so far to the file or standard output
    // Flushes and, for a named file, renames it into place. Throws Failure on any error.
    void Commit();

  private:
    [[noreturn]] void FailWrite();

    std::string path_;
    std::unique_ptr<kq3::AtomicFile> file_;  // a named file; null for standard output
    std::string pending_;                    // text not yet written to file_
    std::FILE* stream_ = nullptr;            // standard output
};

// Holds back interrupts while it lives, for work that makes a temporary file this tool cannot
// name (the kq3 writer's): one that arrives meanwhile takes effect when the work is over and
// its temporary file is gone.
using InterruptsHeld = platform::InterruptsHeld;

}  // namespace kq3tool
