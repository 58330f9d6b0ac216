// The block through which samples travel between a file and the caller's values: large
// enough to keep the number of reads low, small enough never to matter for memory.
#pragma once

#include <cstddef>
#include <new>

namespace kq3 {

class ChunkBuffer {
  public:
    static constexpr size_t kSize = 256 * 1024;
    static constexpr std::align_val_t kAlignment{4096};

    ChunkBuffer();  // throws std::bad_alloc
    ~ChunkBuffer();
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    unsigned char* data() { return data_; }

    // The calling thread's own buffer, made on its first use and kept until the thread ends,
    // so that reader calls after the first allocate nothing and touch no fresh pages. Calls
    // on different threads never share it. Throws std::bad_alloc.
    static unsigned char* ForThisThread();

  private:
    unsigned char* data_;
};

}  // namespace kq3
