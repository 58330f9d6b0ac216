// A .kq3 file named on the command line, by path, for the calls that take a path (kq3 check).
// "-" is standard input: where that is a regular file read from its start, its own name
// (/dev/stdin) is used and nothing is copied; otherwise it is first copied into a temporary
// file, which is removed again at the end.
#pragma once

#include <string>

namespace kq3tool {

class InputFile {
  public:
    // Throws Failure when standard input is a terminal or cannot be copied.
    explicit InputFile(const std::string& argument);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }         // the name to open
    const std::string& shown_name() const { return shown_; }  // the argument as given
    const std::string& label() const { return label_; }       // for messages

  private:
    std::string path_;
    std::string shown_;
    std::string label_;
    std::string temporary_;
};

// What standard input is, for reading a .kq3 file from it.
struct StandardInputFile {
    bool regular = false;          // a regular file: it can be read at any offset, without a copy
    unsigned long long start = 0;  // where its bytes begin (its current position)
    unsigned long long size = 0;   // bytes from there to its end
};
// Throws Failure when standard input is a terminal.
StandardInputFile ExamineStandardInput();
// The same without refusing a terminal (for text, which may be typed).
StandardInputFile StandardInputKind();

// Puts standard input back at offset, for reading a regular file again; false when it cannot.
bool RewindStandardInput(unsigned long long offset);

// Copies all of standard input into a new temporary file, named in *path, which an interrupt
// removes; RemoveSpooledCopy removes it at the end. Throws Failure when it cannot.
void SpoolStandardInput(std::string* path);
void RemoveSpooledCopy(const std::string& path);

inline constexpr const char* kStandardInputLabel = "standard input";

}  // namespace kq3tool
