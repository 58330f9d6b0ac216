#include "platform/cpu_cache.h"

#include <windows.h>

#include <new>
#include <vector>

namespace platform {

size_t LastLevelCacheBytes() {
    DWORD length = 0;
    GetLogicalProcessorInformation(nullptr, &length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return 0;
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries;
    try {
        entries.resize(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    } catch (const std::bad_alloc&) {
        return 0;  // not known, as when the system does not say
    }
    if (!GetLogicalProcessorInformation(entries.data(), &length)) return 0;
    // The largest cache of the highest level: one entry per cache, per core or shared.
    BYTE level = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i) {
        if (entries[i].Relationship != RelationCache) continue;
        const CACHE_DESCRIPTOR& cache = entries[i].Cache;
        if (cache.Level > level || (cache.Level == level && cache.Size > bytes)) {
            level = cache.Level;
            bytes = cache.Size;
        }
    }
    return bytes;
}

}  // namespace platform
