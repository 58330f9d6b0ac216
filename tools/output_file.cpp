#include "output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "failure.h"

namespace kq3tool {
namespace {

// Text is written to a named file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;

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
