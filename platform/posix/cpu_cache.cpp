/*
 * Asks sysconf for the level 3 cache size; 0 stands for not known.
 */
#include "platform/cpu_cache.h"

#include <unistd.h>

namespace platform {

size_t LastLevelCacheBytes() {
#if defined(_SC_LEVEL3_CACHE_SIZE)
    const long bytes = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (bytes > 0) return static_cast<size_t>(bytes);
#endif
    return 0;
}

}  // namespace platform
