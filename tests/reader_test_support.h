// Scratch directories and byte-level file access for the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "support/temp_dir.h"

namespace reader_test {

using Bytes = std::vector<unsigned char>;

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
    // recorded and the test runs on.
    TempDir() {
        dir_ = testenv::MakeTempDir("kq3_test_").string();
        if (dir_.empty()) ADD_FAILURE() << "cannot create a temporary directory";
    }
    ~TempDir() {
        // With an error_code, a failed removal is dropped instead of thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order; sorting lets tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string dir_;
};

// A file that cannot be opened gives an empty vector, not an error.
inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed assertion leaves only this helper; the calling test continues, marked as failed.
inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Little-endian access to a file image, independent of the host's byte order.
template <typename T>
using BitsOf = std::conditional_t<sizeof(T) == 8, uint64_t,
                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

// T must be two, four or eight bytes wide. Writing past the end grows the image, with zeros in the
// gap.
template <typename T>
void PutLittle(Bytes* bytes, size_t at, T value) {
    BitsOf<T> bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bytes->size() < at + sizeof(T)) bytes->resize(at + sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) {
        (*bytes)[at + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// Reading past the end throws, through at(). Bytes FE FF read as int16_t give 0xFFFE, hence -2.
template <typename T>
T GetLittle(const Bytes& bytes, size_t at) {
    BitsOf<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Widening before the shift matters: an unsigned char promotes only to int, too narrow for
        // the upper bytes of a 64-bit value.
        bits = static_cast<BitsOf<T>>(bits | static_cast<BitsOf<T>>(bytes.at(at + i)) << (8 * i));
    }
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace reader_test
