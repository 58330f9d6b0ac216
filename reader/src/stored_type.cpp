/*
 * Converts between stored types and their names.
 */
#include <cstring>

#include "kq3/kq3_format.h"

namespace kq3 {

const char* StoredTypeName(StoredType type) {
    const StoredTypeTraits* row = FindStoredType(static_cast<uint32_t>(type));
    return row != nullptr ? row->name : "unknown";
}

// The match is exact and case-sensitive; a null type just tests the name, and *type stays
// unchanged on failure.
bool ParseStoredType(const char* text, StoredType* type) {
    if (text == nullptr) return false;
    for (const StoredTypeTraits& row : kStoredTypes) {
        if (std::strcmp(text, row.name) == 0) {
            if (type != nullptr) *type = row.type;
            return true;
        }
    }
    return false;
}

}  // namespace kq3
