// A .kq3 file written through libkq3's streaming writer, for kq3 create and kq3 cut. The
// writer builds the file under a temporary name beside its path; while that exists an
// interrupt (SIGINT, SIGTERM, SIGHUP) removes it before it ends the process, so an
// interrupted command leaves neither a partial file nor a temporary one. Unless Finish
// succeeds the writer is aborted, and whatever was at the path stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq3/kq3_writer_c.h"

namespace kq3tool {

class StreamedFile {
  public:
    // shown names the file in messages. Throws Failure with the writer's reason.
    StreamedFile(const std::string& path, const std::string& shown, const std::string& date_text,
                 const std::string& time_text, int32_t trigger_point,
                 const std::vector<kq3_channel_definition>& channels);
    ~StreamedFile();  // aborts the file unless Finish succeeded
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

    void Append(size_t channel, const double* values, size_t count);
    void AppendStored(size_t channel, const void* samples, size_t count);
    // Completes the file and renames it onto its path.
    void Finish();

  private:
    [[noreturn]] void Fail(kq3_error code, const char* error) const;

    std::string shown_;
    kq3_writer* writer_ = nullptr;
};

}  // namespace kq3tool
