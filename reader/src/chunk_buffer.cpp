#include "chunk_buffer.h"

namespace kq3 {

ChunkBuffer::ChunkBuffer()
    : data_(static_cast<unsigned char*>(::operator new(kSize, kAlignment))) {}

ChunkBuffer::~ChunkBuffer() {
    ::operator delete(data_, kAlignment);
}

unsigned char* ChunkBuffer::ForThisThread() {
    thread_local ChunkBuffer buffer;
    return buffer.data();
}

}  // namespace kq3
