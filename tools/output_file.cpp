#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace kq3tool {
namespace {

// Text is written to a named file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path_.empty()) {
        stream_ = stdout;
        return;
    }
    file_ = std::make_unique<kq3::AtomicFile>(path_);
    if (!file_->created()) FailFile(file_->creation_error());
}

// The AtomicFile removes its temporary file unless Commit succeeded.
OutputFile::~OutputFile() = default;

bool OutputFile::is_terminal() const {
    return file_ == nullptr && ::isatty(::fileno(stream_)) == 1;
}

void OutputFile::Write(std::string_view text) {
    if (file_ == nullptr) {
        if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) FailWrite();
        return;
    }
    pending_.append(text);
    if (pending_.size() >= kFlushSize) Flush();
}

void OutputFile::Flush() {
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
    if (!file_->Commit(&reason)) FailFile(reason);
}

void OutputFile::FailWrite() {
    FailFile("cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": " +
             std::strerror(errno));
}

}  // namespace kq3tool
