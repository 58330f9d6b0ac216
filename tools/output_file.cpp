#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file that an interrupt has to take away, or null. The signal handler reads
// it, so it is a lock-free atomic; a command has at most one named output open.
std::atomic<const char*> pending_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Only async-signal-safe calls: remove the temporary file, then end the process the way the
// signal would have ended it.
void RemoveTemporaryAndStop(int signal_number) {
    if (const char* path = pending_temporary.load()) ::unlink(path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // blocked until the handler returns, then fatal
}

void CatchInterrupts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : kInterrupts) {
        struct sigaction current {};
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndStop;
        sigemptyset(&action.sa_mask);
        for (const int other : kInterrupts) sigaddset(&action.sa_mask, other);
        ::sigaction(signal_number, &action, nullptr);
    }
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kInterrupts) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = InterruptSet();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path_.empty()) {
        stream_ = stdout;
        return;
    }
    CatchInterrupts();
    std::string pattern = path_ + ".tmpXXXXXX";
    {
        // No interrupt between making the file and telling the handler about it.
        const InterruptsHeld held;
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) FailFile("cannot create " + path_ + ": " + SystemError());
        temporary_path_ = pattern;
        pending_temporary = temporary_path_.c_str();
        stream_ = ::fdopen(fd, "wb");
        if (stream_ == nullptr) {
            const std::string reason = SystemError();
            ::close(fd);
            ::unlink(temporary_path_.c_str());
            pending_temporary = nullptr;
            FailFile("cannot create " + path_ + ": " + reason);
        }
    }
}

OutputFile::~OutputFile() {
    if (temporary_path_.empty() || committed_) return;
    if (stream_ != nullptr) std::fclose(stream_);
    ::unlink(temporary_path_.c_str());
    pending_temporary = nullptr;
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
    pending_temporary = nullptr;
    committed_ = true;
}

void OutputFile::FailWrite() {
    FailFile("cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": " +
             SystemError());
}

}  // namespace kq3tool
