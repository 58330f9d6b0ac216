// A .kq3 file named on the command line, opened once as a libkq3 handle that every read of
// the command then goes through: the header and table are read and checked at opening, and a
// file replaced or renamed under its path afterwards is never seen.
//
// "-" is standard input. Where that is a regular file the handle reads it in place, through
// its descriptor at its own offsets; anything else (a pipe, a socket) is first copied into a
// temporary file, which the handle then reads and which is removed at the end.
#pragma once

#include <cstdint>
#include <string>

#include "kq3/kq3.h"

namespace kq3tool {

class OpenedFile {
  public:
    // Throws Failure with the first defect (named by label()) when the file cannot be used.
    // flags are kq3_open's: every command verifies the header and table checksums, as the
    // loads do (kq3 check is the one that verifies the samples too).
    OpenedFile(const std::string& argument, uint32_t flags);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    const kq3_file* handle() const { return file_; }
    const kq3_file_info& description() const { return *description_; }
    const std::string& shown_name() const { return shown_; }  // the argument as given
    const std::string& label() const { return label_; }       // for messages

    // Throws Failure for the defect a read through the handle reported.
    [[noreturn]] void FailRead(const kq3_defect& defect) const;

  private:
    std::string shown_;
    std::string label_;
    std::string temporary_;  // the copy of standard input, when one was made
    kq3_file* file_ = nullptr;
    const kq3_file_info* description_ = nullptr;
};

}  // namespace kq3tool
