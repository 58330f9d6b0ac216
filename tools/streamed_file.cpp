#include "streamed_file.h"

#include <atomic>

#include "failure.h"
#include "output_file.h"
#include "platform/interrupts.h"

namespace kq3tool {
namespace {

// The writer's temporary file while it exists, for an interrupt to take away; a command
// writes at most one .kq3 file.
std::atomic<const char*> writing_temporary{nullptr};

}  // namespace

StreamedFile::StreamedFile(const std::string& path, const std::string& shown,
                           const std::string& date_text, const std::string& time_text,
                           int32_t trigger_point,
                           const std::vector<kq3_channel_definition>& channels)
    : shown_(shown) {
    platform::RemoveOnInterrupt(&writing_temporary);
    char error[512] = "";
    kq3_error code;
    {
        // No interrupt between making the temporary file and telling the handler about it.
        const InterruptsHeld held;
        code = kq3_writer_create(path.c_str(), date_text.c_str(), time_text.c_str(), trigger_point,
                                 channels.data(), static_cast<int32_t>(channels.size()), 0,
                                 &writer_, error, sizeof error);
        if (code == KQ3_OK) writing_temporary = kq3_writer_temporary_path(writer_);
    }
    if (code != KQ3_OK) Fail(code, error);
}

StreamedFile::~StreamedFile() {
    if (writer_ == nullptr) return;
    const InterruptsHeld held;
    kq3_writer_abort(writer_);
    writing_temporary = nullptr;
}

void StreamedFile::Append(size_t channel, const double* values, size_t count) {
    char error[512] = "";
    const kq3_error code = kq3_writer_append(writer_, static_cast<int32_t>(channel), values,
                                             static_cast<int64_t>(count), error, sizeof error);
    if (code != KQ3_OK) Fail(code, error);
}

void StreamedFile::AppendStored(size_t channel, const void* samples, size_t count) {
    char error[512] = "";
    const kq3_error code =
        kq3_writer_append_stored(writer_, static_cast<int32_t>(channel), samples,
                                 static_cast<int64_t>(count), error, sizeof error);
    if (code != KQ3_OK) Fail(code, error);
}

void StreamedFile::Finish() {
    char error[512] = "";
    kq3_error code;
    {
        // The rename and the end of the temporary name come with no interrupt between.
        const InterruptsHeld held;
        kq3_writer* writer = writer_;
        writer_ = nullptr;  // freed by the call, whatever its result
        code = kq3_writer_finish(writer, error, sizeof error);
        writing_temporary = nullptr;
    }
    if (code != KQ3_OK) Fail(code, error);
}

void StreamedFile::Fail(kq3_error code, const char* error) const {
    const std::string reason = error[0] != '\0' ? error : kq3_strerror(code);
    // The writer's system errors name the file already; its other reasons do not.
    FailFile(reason.find(shown_) != std::string::npos ? reason : shown_ + ": " + reason);
}

}  // namespace kq3tool
