/*
 * Owns one aligned chunk for the object's lifetime; the per-thread chunk comes from the platform
 * layer instead.
 */
#include "chunk_buffer.h"

#include "platform/thread_buffer.h"

namespace kq3 {

ChunkBuffer::ChunkBuffer()
    : data_(static_cast<unsigned char*>(::operator new(kSize, kAlignment))) {}

ChunkBuffer::~ChunkBuffer() {
    ::operator delete(data_, kAlignment);
}

unsigned char* ChunkBuffer::ForThisThread() {
    return platform::ThreadBuffer(kSize, kAlignment);
}

}  // namespace kq3
