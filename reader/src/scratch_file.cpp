/*
 * Keeps a temporary file open for one object's lifetime.
 */
#include "kq3/atomic_file.h"
#include "platform/file_access.h"

namespace kq3 {

ScratchFile::ScratchFile(const std::string& beside) {
    fd_ = AtomicFile::CreateBeside(beside, &path_, &creation_error_);
    if (fd_ >= 0) removed_ = platform::RemoveFile(path_);
}

ScratchFile::~ScratchFile() {
    // Closing comes first: some systems refuse to remove an open file.
    if (fd_ >= 0) platform::CloseFile(fd_);
    if (fd_ >= 0 && !removed_) platform::RemoveFile(path_);
}

}  // namespace kq3
