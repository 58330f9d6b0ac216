#include "chunk_buffer.h"

namespace kq3 {

ChunkBuffer::ChunkBuffer()
    : data_(static_cast<unsigned char*>(::operator new(kSize, kAlignment))) {}

ChunkBuffer::~ChunkBuffer() {
    ::operator delete(data_, kAlignment);
}

}  // namespace kq3
