/*
 * Gives each thread one buffer, allocated on first use and freed when the thread ends. The first
 * call fixes its size and alignment; later calls return the same block whatever they pass.
 */
#include "platform/thread_buffer.h"

namespace platform {
namespace {

struct Block {
    unsigned char* data = nullptr;
    std::align_val_t alignment{};
    ~Block() {
        if (data != nullptr) ::operator delete(data, alignment);
    }
};

}  // namespace

unsigned char* ThreadBuffer(size_t size, std::align_val_t alignment) {
    thread_local Block block;
    if (block.data == nullptr) {
        block.data = static_cast<unsigned char*>(::operator new(size, alignment));
        block.alignment = alignment;
    }
    return block.data;
}

}  // namespace platform
