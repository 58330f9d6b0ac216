// What the system tells about the processor's caches.
#pragma once

#include <cstddef>

namespace platform {

// The size in bytes of the last-level cache that one core shares, as the system reports it;
// 0 when it does not say.
size_t LastLevelCacheBytes();

}  // namespace platform
