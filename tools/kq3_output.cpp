#include "kq3_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "failure.h"
#include "output_file.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/interrupts.h"
#include "platform/temporary_file.h"

namespace kq3tool {
namespace {

// The file made for standard output while it has a name, for an interrupt to take away.
std::atomic<const char*> standard_output_temporary{nullptr};

}  // namespace

void RefuseTerminalOutput() {
    if (platform::IsTerminal(stdout)) {
        FailUsage("standard output is a terminal; a .kq3 file is not text (redirect it)");
    }
}

void WriteToStandardOutput(
    const std::function<void(const std::string& path, const std::string& shown)>& write) {
    platform::RemoveOnInterrupt(&standard_output_temporary);
    std::string path;
    {
        // No interrupt between making the temporary file and telling the handler about it.
        const InterruptsHeld held;
        const int fd = platform::CreateTemporaryFile("kq3-create-", &path);
        if (fd < 0) {
            FailFile("cannot create a temporary file: " + std::string(std::strerror(errno)));
        }
        standard_output_temporary = path.c_str();
        platform::CloseFile(fd);
    }
    // Removes the temporary file, with no interrupt between that and forgetting its name.
    const auto remove = [&] {
        const InterruptsHeld held;
        platform::RemoveFile(path);
        standard_output_temporary = nullptr;
    };
    try {
        write(path, "standard output");
    } catch (const Failure& failure) {
        remove();
        // The temporary name means nothing to the user.
        std::string text = failure.what();
        const size_t at = text.find(path);
        if (at == std::string::npos) throw;
        FailFile(text.replace(at, path.size(), "standard output"));
    } catch (...) {
        remove();
        throw;
    }
    std::FILE* written = std::fopen(path.c_str(), "rb");
    const int open_error = errno;
    // Removed while open where the system allows it; else once it has been copied out.
    bool removed;
    {
        const InterruptsHeld held;
        removed = platform::RemoveFile(path);
        if (removed) standard_output_temporary = nullptr;
    }
    if (written == nullptr) {
        if (!removed) remove();
        FailFile("cannot read back the file written: " + std::string(std::strerror(open_error)));
    }
    struct Closer {
        std::FILE* file;
        std::function<void()> remove;  // empty when the file is gone already
        ~Closer() {
            std::fclose(file);
            if (remove) remove();
        }
    } closer{written, removed ? std::function<void()>() : std::function<void()>(remove)};
    platform::UseBinaryMode(stdout);
    OutputFile out("");
    std::vector<char> chunk(1 << 16);
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), written)) > 0;) {
        out.Write(std::string_view(chunk.data(), got));
    }
    if (std::ferror(written)) FailFile("cannot read back: " + std::string(std::strerror(errno)));
    out.Commit();
}

}  // namespace kq3tool
