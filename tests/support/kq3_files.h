// Building small .kq3 files for tests through the writer.
#pragma once

#include <string>
#include <vector>

#include "kq3/kq3_writer.h"

namespace testenv {

// Channel i is named names[i], has counts[i] samples with sample k = 1000 * i + k, and
// dt 0.5 * (i + 1).
kq3::FileData FileOf(const std::vector<std::string>& names, const std::vector<int>& counts);

// Writes data to path, with the writer's value checks off, and fails the test when the writer
// refuses.
void Write(const std::string& path, const kq3::FileData& data);

// The same without checksums: for a test that changes the file's bytes afterwards to show
// what the reader makes of a field, which checksums would otherwise refuse first.
void WriteWithoutChecksums(const std::string& path, const kq3::FileData& data);

}  // namespace testenv
