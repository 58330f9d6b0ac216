// Turning the reader's C++ results into the C calls' kq3_defect, shared by every call of
// kq3/kq3.h; and the guard that keeps exceptions from crossing the C boundary.
#pragma once

#include <new>

#include "kq3/kq3.h"
#include "kq3/kq3_defect.h"

namespace kq3 {

// Empties *out (when not null): code KQ3_OK, every text empty, channel -1.
void ClearDefect(kq3_defect* out);

// Copies defect into *out (when not null), with channel_name (may be null) for the channel it
// names, and returns its code (KQ3_ERR_INTERNAL for a defect that has none).
kq3_error FillDefect(const Defect& defect, const char* channel_name, kq3_defect* out);

// A defect that only has a code and a message.
kq3_error FailWith(kq3_error code, const char* message, kq3_defect* out);

// Runs call, turning an exception into KQ3_ERR_MEMORY or KQ3_ERR_INTERNAL.
template <typename Call>
kq3_error Guarded(kq3_defect* out, Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return FailWith(KQ3_ERR_MEMORY, "out of memory", out);
    } catch (...) {
        return FailWith(KQ3_ERR_INTERNAL, "unexpected internal failure", out);
    }
}

}  // namespace kq3
