// What the fuzz targets share: the input as a file on disk, caller buffers that end at a guard
// page, the one way a target reports a broken promise, and a plain reading of how a name list
// selects channels to compare the library with.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fuzz {

// A promise of the library that the input broke: say which, and stop so the input is kept.
[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
    std::abort();
}
#define FUZZ_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::Broken(#condition, __FILE__, __LINE__))

// The input written to one file of this process, since the reader calls take a path. The file
// is rewritten for each input and removed when the process ends.
class InputFile {
  public:
    static const char* Write(const uint8_t* data, size_t size) {
        static InputFile file;
        std::FILE* out = std::fopen(file.path_.c_str(), "wb");
        FUZZ_REQUIRE(out != nullptr);
        FUZZ_REQUIRE(size == 0 || std::fwrite(data, 1, size, out) == size);
        FUZZ_REQUIRE(std::fclose(out) == 0);
        return file.path_.c_str();
    }

  private:
    InputFile() {
        // Memory-backed where there is such a directory: the file is rewritten for every input.
        const char* dir = std::getenv("TMPDIR");
        std::string base = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
        if (dir == nullptr && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        path_ = base + "/loadkq-fuzz-" + std::to_string(::getpid()) + ".kq3";
    }
    ~InputFile() { std::remove(path_.c_str()); }
    std::string path_;
};

// A caller's buffer of exactly `count` elements whose last byte sits right before a page that
// cannot be read or written, so that a call writing one byte too many faults at once in any
// build. Every byte starts as `fill`. Room is reserved, not committed, so a count from a
// hostile file costs address space only: a fill of 0 writes nothing.
template <typename T>
class Fenced {
  public:
    Fenced(size_t count, unsigned char fill) : count_(count), fill_(fill) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t bytes = count * sizeof(T);
        mapped_ = (bytes + page - 1) / page * page + page;
        void* region = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        FUZZ_REQUIRE(region != MAP_FAILED);
        region_ = static_cast<unsigned char*>(region);
        FUZZ_REQUIRE(::mprotect(region_ + mapped_ - page, page, PROT_NONE) == 0);
        begin_ = region_ + mapped_ - page - bytes;
        if (fill_ != 0) std::memset(begin_, fill_, bytes);
    }
    ~Fenced() { ::munmap(region_, mapped_); }
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;

    T* data() { return reinterpret_cast<T*>(begin_); }
    T& operator[](size_t i) { return data()[i]; }
    size_t size() const { return count_; }
    // No byte of the elements from `first` on has been written.
    bool UntouchedFrom(size_t first) const {
        unsigned char pattern[4096];
        std::memset(pattern, fill_, sizeof pattern);
        for (size_t at = first * sizeof(T), end = count_ * sizeof(T); at < end;) {
            const size_t length = std::min(sizeof pattern, end - at);
            if (std::memcmp(begin_ + at, pattern, length) != 0) return false;
            at += length;
        }
        return true;
    }

  private:
    size_t count_;
    unsigned char fill_;
    size_t mapped_ = 0;
    unsigned char* region_ = nullptr;
    unsigned char* begin_ = nullptr;
};

// Largest buffer a target hands to a call, in bytes of address space: a count that asks for
// more is one no caller could satisfy, so the call is not made.
inline constexpr size_t kMaxBufferBytes = size_t{1} << 38;

inline bool Affordable(size_t count, size_t element_size) {
    return count <= kMaxBufferBytes / element_size;
}

// Most samples a target lets one call write: a small file may rightly ask for far more (a time
// channel as long as a channel that claims 2^31 points, say), which would only measure memory.
inline constexpr size_t kMaxWrittenValues = size_t{1} << 23;

inline bool IsNameSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The pieces of a name list: cut at every comma, each stripped of white space at both ends.
// Byte by byte, which is what a character-wise scan gives in the single-byte and UTF-8
// locales, where no byte of a multibyte character is a comma or white space.
inline std::vector<std::string> Pieces(std::string_view list) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string_view piece = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!piece.empty() && IsNameSpace(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && IsNameSpace(piece.back())) piece.remove_suffix(1);
        pieces.emplace_back(piece);
        if (comma == std::string_view::npos) return pieces;
        start = comma + 1;
    }
}

// For each piece the index of the first channel of that name; pieces that match none are left
// out.
inline std::vector<int32_t> Selection(const std::vector<std::string>& names,
                                      const std::vector<std::string>& pieces) {
    std::unordered_map<std::string, int32_t> first;
    for (size_t i = names.size(); i-- > 0;) first[names[i]] = static_cast<int32_t>(i);
    std::vector<int32_t> selection;
    for (const std::string& piece : pieces) {
        const auto found = first.find(piece);
        if (found != first.end()) selection.push_back(found->second);
    }
    return selection;
}

}  // namespace fuzz
