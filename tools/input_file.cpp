/*
 * Turns a command-line argument into a path that can be opened, with "-" standing for standard
 * input. The InputFile constructor takes one of three routes: a named path is kept as given, a
 * regular file at offset 0 is reopened as /dev/stdin outside Windows, and other input is copied
 * into a temporary file. The atomic pointer spooled points into the caller's own string, so that
 * string must stay alive and unchanged until RemoveSpooledCopy has run.
 */
#include "input_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "failure.h"
#include "message_relay.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/interrupts.h"
#include "platform/temporary_file.h"

namespace kq3tool {
namespace {

// The copy of standard input while it exists, for an interrupt to take away.
std::atomic<const char*> spooled{nullptr};

}  // namespace

StandardInputFile ExamineStandardInput() {
    if (platform::IsTerminal(stdin)) {
        FailUsage("standard input is a terminal; pipe a .kq3 file into kq3 to read it as -");
    }
    return StandardInputKind();
}

bool RewindStandardInput(unsigned long long offset) {
#ifdef _WIN32
    return _fseeki64(stdin, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(stdin, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

StandardInputFile StandardInputKind() {
    StandardInputFile input;
#ifdef _WIN32
    struct _stat64 status;
    const bool known = _fstat64(0, &status) == 0;
    const bool regular = known && (status.st_mode & _S_IFMT) == _S_IFREG;
    // Seeking by 0 from the current position moves nothing and only reports the offset. Input that
    // is not a regular file is not asked and gets -1.
    const long long position = regular ? _lseeki64(0, 0, SEEK_CUR) : -1;
#else
    struct stat status;
    const bool known = fstat(0, &status) == 0;
    const bool regular = known && S_ISREG(status.st_mode);
    const long long position = regular ? static_cast<long long>(lseek(0, 0, SEEK_CUR)) : -1;
#endif
    // A position beyond the end would make the unsigned size wrap round, so such input is left as
    // not regular. A 1000-byte file already read up to 200 gives start 200 and size 800.
    if (regular && position >= 0 && position <= static_cast<long long>(status.st_size)) {
        input.regular = true;
        input.start = static_cast<unsigned long long>(position);
        input.size = static_cast<unsigned long long>(status.st_size) - input.start;
    }
    return input;
}

void SpoolStandardInput(std::string* path) {
    platform::RemoveOnInterrupt(&spooled);
    int fd;
    {
        // No interrupt between making the copy and telling the handler about it.
        const platform::InterruptsHeld held;
        fd = platform::CreateTemporaryFile("kq3-stdin-", path);
        if (fd >= 0) spooled = path->c_str();
    }
    if (fd < 0) FailFile("cannot copy standard input: " + std::string(std::strerror(errno)));
    platform::UseBinaryMode(stdin);
    std::vector<char> chunk(1 << 16);
    bool copied = true;
    // A failed write ends the loop before another fread can change errno. A read of 0 bytes means
    // the end or a read error, which ferror tells apart below.
    for (size_t got; copied && (got = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0;) {
        copied = platform::WriteAll(fd, chunk.data(), got);
    }
    int error = copied && !std::ferror(stdin) ? 0 : errno;
    // The first error is the one reported; a failed close counts only when the copy itself went
    // well.
    if (!platform::CloseFile(fd) && error == 0) error = errno;
    if (error != 0) {
        // The copy is removed before the string is cleared, because spooled still points at its
        // characters.
        RemoveSpooledCopy(*path);
        path->clear();
        FailFile("cannot copy standard input: " + std::string(std::strerror(error)));
    }
}

// No interrupt comes between forgetting the copy's name and removing it.
void RemoveSpooledCopy(const std::string& path) {
    const platform::InterruptsHeld held;
    spooled = nullptr;
    platform::RemoveFile(path);
}

InputFile::InputFile(const std::string& argument) : path_(argument), shown_(argument) {
    label_ = argument;
    if (argument != "-") return;
    label_ = kStandardInputLabel;
#ifndef _WIN32
    // A regular file from its start is opened again under its descriptor's name.
    const StandardInputFile input = ExamineStandardInput();
    // Reopening reads from the first byte, so input already read part of the way is copied from
    // its current position instead.
    if (input.regular && input.start == 0) {
        path_ = "/dev/stdin";
        SetShownPath(path_, label_);
        return;
    }
#else
    // Called only for its refusal of a terminal; the result is not used.
    ExamineStandardInput();
#endif
    // When this throws, the destructor does not run, but the copy has already been removed.
    SpoolStandardInput(&temporary_);
    path_ = temporary_;
    // The library's messages name the file it was given; the user should see "standard input".
    SetShownPath(temporary_, label_);
}

InputFile::~InputFile() {
    // The paths differ just when the constructor replaced "-", and so gave the messages a label to
    // take back.
    if (path_ != shown_) SetShownPath("", "");
    if (!temporary_.empty()) RemoveSpooledCopy(temporary_);
}

}  // namespace kq3tool
