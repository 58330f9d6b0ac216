#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace kq3tool {
namespace {

std::string SystemError() {
    return std::strerror(errno);
}

// The permissions a file made by open(2) with mode 0666 would get under the current umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path_.empty()) {
        stream_ = stdout;
        return;
    }
    std::string pattern = path_ + ".tmpXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) FailFile("cannot create " + path_ + ": " + SystemError());
    temporary_path_ = pattern;
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const std::string reason = SystemError();
        ::close(fd);
        ::unlink(temporary_path_.c_str());
        FailFile("cannot create " + path_ + ": " + reason);
    }
}

OutputFile::~OutputFile() {
    if (temporary_path_.empty() || committed_) return;
    if (stream_ != nullptr) std::fclose(stream_);
    ::unlink(temporary_path_.c_str());
}

bool OutputFile::is_terminal() const {
    return ::isatty(::fileno(stream_)) == 1;
}

void OutputFile::Write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) FailWrite();
}

void OutputFile::Flush() {
    if (std::fflush(stream_) != 0) FailWrite();
}

void OutputFile::Commit() {
    if (std::fflush(stream_) != 0) FailWrite();
    if (temporary_path_.empty()) {
        if (std::ferror(stream_)) FailWrite();
        committed_ = true;
        return;
    }
    if (::fchmod(::fileno(stream_), NewFileMode()) != 0 || ::fsync(::fileno(stream_)) != 0) {
        FailWrite();
    }
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) FailWrite();
    if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) FailWrite();
    committed_ = true;
}

void OutputFile::FailWrite() {
    FailFile("cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": " +
             SystemError());
}

}  // namespace kq3tool
