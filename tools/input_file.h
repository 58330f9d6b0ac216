// A .kq3 file named on the command line. The library reads files by name, so "-" (standard
// input) is first copied into a temporary file, which is removed again at the end.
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

}  // namespace kq3tool
