// Files of the tool's own that no one else may take: temporary files, and lines appended to a
// log that several processes may share.
#pragma once

#include <string>

namespace platform {

// Makes a new file of a unique name that starts with `prefix`, in $TMPDIR when it is set and
// else in the system's directory for temporary files, open for reading and writing (bytes
// unchanged). Returns its descriptor and sets *path; -1 with errno when it cannot be made.
int CreateTemporaryFile(const std::string& prefix, std::string* path);

// Appends text to the file at path (made when missing) in one write, so that the lines of
// processes sharing the file never interleave. False when the file cannot be opened.
bool AppendInOneWrite(const std::string& path, const std::string& text);

}  // namespace platform
