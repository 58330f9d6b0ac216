#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "platform/console.h"

namespace kq3tool {
namespace {

// Text is written to a named file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;

// The temporary file that an interrupt has to take away, or null; a command has at most one
// named output open.
std::atomic<const char*> pending_temporary{nullptr};

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path_.empty()) {
        stream_ = stdout;
        return;
    }
    platform::RemoveOnInterrupt(&pending_temporary);
    {
        // No interrupt between making the temporary file and telling the handler about it.
        const InterruptsHeld held;
        file_ = std::make_unique<kq3::AtomicFile>(path_);
        if (file_->created()) pending_temporary = file_->temporary_path().c_str();
    }
    if (!file_->created()) FailFile(file_->creation_error());
}

// The AtomicFile removes its temporary file unless Commit succeeded.
OutputFile::~OutputFile() {
    if (file_ == nullptr) return;
    const InterruptsHeld held;
    file_.reset();
    pending_temporary = nullptr;
}

bool OutputFile::is_terminal() const {
    return file_ == nullptr && platform::IsTerminal(stream_);
}

void OutputFile::Write(std::string_view text) {
    if (file_ == nullptr) {
        if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) FailWrite();
        return;
    }
    // A piece as large as a flush goes out as it is, without a copy into pending_.
    if (pending_.empty() && text.size() >= kFlushSize) {
        if (!file_->Write(text.data(), text.size())) FailWrite();
        return;
    }
    pending_.append(text);
    if (pending_.size() >= kFlushSize) Flush();
}

void OutputFile::Flush() {
    if (file_ == nullptr) {
        if (std::fflush(stream_) != 0) FailWrite();
        return;
    }
    if (!file_->Write(pending_.data(), pending_.size())) FailWrite();
    pending_.clear();
}

void OutputFile::Commit() {
    if (file_ == nullptr) {
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) FailWrite();
        return;
    }
    Flush();
    std::string reason;
    bool committed;
    {
        const InterruptsHeld held;
        committed = file_->Commit(&reason);
        if (committed) pending_temporary = nullptr;
    }
    if (!committed) FailFile(reason);
}

void OutputFile::FailWrite() {
    FailFile("cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": " +
             std::strerror(errno));
}

}  // namespace kq3tool
