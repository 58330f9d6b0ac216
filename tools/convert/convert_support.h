// Small pieces the format adapters share: failures that name the file, the recording time
// texts, and names cut to a field's size.
#pragma once

#include <cstdint>
#include <string>

#include "channel_stream.h"
#include "failure.h"

namespace kq3convert {

// A library's handle closed by its close call when the owner goes, also when the owner's
// constructor throws after opening it.
template <typename T, auto Close>
class Owned {
  public:
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (handle_ != T{}) Close(handle_);
    }
    Owned& operator=(T handle) {
        handle_ = handle;
        return *this;
    }
    operator T() const { return handle_; }

  private:
    T handle_{};
};

// "PATH: WHAT", exit status 1.
[[noreturn]] inline void FailOn(const std::string& path, const std::string& what) {
    kq3tool::FailFile(path + ": " + what);
}

// The stored type's size in bytes and whether it is an integer type.
int32_t StoredSize(int32_t stored_type);
bool IsIntegerStored(int32_t stored_type);

// MM-DD-YYYY and HH:MM:SS from numbers; false when they make no real date or time.
bool MakeDateTime(int year, int month, int day, int hour, int minute, int second,
                  RecordingMeta& meta);
// The numbers of meta's date and time texts (as the .kq3 header holds them).
bool SplitDateTime(const RecordingMeta& meta, int& year, int& month, int& day, int& hour,
                   int& minute, int& second);
// The file's modification time, local, for formats that carry no recording time.
void DateTimeOfFile(const std::string& path, RecordingMeta& meta);

// text cut to at most max_bytes without splitting a UTF-8 sequence.
std::string CutText(const std::string& text, size_t max_bytes);

// Shortest text that reads back to value.
std::string NumberText(double value);

// The default names: "ch1", "ch2", ..., or those of a comma-separated list.
std::string ChannelName(const std::string* list, int32_t index, int32_t count);

}  // namespace kq3convert
