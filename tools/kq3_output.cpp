#include "kq3_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "failure.h"
#include "output_file.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/temporary_file.h"

namespace kq3tool {

void RefuseTerminalOutput() {
    if (platform::IsTerminal(stdout)) {
        FailUsage("standard output is a terminal; a .kq3 file is not text (redirect it)");
    }
}

void WriteToStandardOutput(
    const std::function<void(const std::string& path, const std::string& shown)>& write) {
    std::string path;
    std::FILE* written = nullptr;
    bool removed = false;
    {
        // No interrupt while the temporary name exists: one that comes meanwhile takes
        // effect once the file is gone.
        const InterruptsHeld held;
        const int fd = platform::CreateTemporaryFile("kq3-create-", &path);
        if (fd < 0) {
            FailFile("cannot create a temporary file: " + std::string(std::strerror(errno)));
        }
        platform::CloseFile(fd);
        try {
            write(path, "standard output");
        } catch (const Failure& failure) {
            platform::RemoveFile(path);
            // The temporary name means nothing to the user.
            std::string text = failure.what();
            const size_t at = text.find(path);
            if (at == std::string::npos) throw;
            FailFile(text.replace(at, path.size(), "standard output"));
        } catch (...) {
            platform::RemoveFile(path);
            throw;
        }
        written = std::fopen(path.c_str(), "rb");
        const int open_error = errno;
        // Removed while open where the system allows it; else once it has been copied out.
        removed = platform::RemoveFile(path);
        if (written == nullptr) {
            FailFile("cannot read back the file written: " +
                     std::string(std::strerror(open_error)));
        }
    }
    struct Remover {
        const std::string* still_there;
        ~Remover() {
            if (still_there != nullptr) platform::RemoveFile(*still_there);
        }
    } remover{removed ? nullptr : &path};
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{written};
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
