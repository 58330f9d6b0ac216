/*
 * Serves reads through a caller-supplied function, which may deliver a range in several pieces.
 */
#include "kq3/callback_byte_source.h"

namespace kq3 {

bool CallbackByteSource::read_at(uint64_t offset, size_t length, void* dest) const {
    if (read_at_ == nullptr || !RangeInside(offset, length, size_)) return false;
    auto* bytes = static_cast<unsigned char*>(dest);
    size_t done = 0;
    while (done < length) {
        const size_t wanted = length - done;
        const int64_t got = read_at_(context_, offset + done, bytes + done, wanted);
        // Zero counts as failure too, or the loop would never end; more than wanted would carry
        // done past length.
        if (got <= 0 || static_cast<uint64_t>(got) > wanted) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace kq3
