#include <cstring>

#include "kq3/kq3_format.h"

namespace kq3 {

namespace {

struct NamedType {
    StoredType type;
    const char* name;
};

constexpr NamedType kNamedTypes[] = {
    {StoredType::float64, "float64"},
    {StoredType::float32, "float32"},
    {StoredType::int32, "int32"},
    {StoredType::int16, "int16"},
};

}  // namespace

const char* StoredTypeName(StoredType type) {
    for (const NamedType& named : kNamedTypes) {
        if (named.type == type) return named.name;
    }
    return "unknown";
}

bool ParseStoredType(const char* text, StoredType* type) {
    if (text == nullptr) return false;
    for (const NamedType& named : kNamedTypes) {
        if (std::strcmp(text, named.name) == 0) {
            if (type != nullptr) *type = named.type;
            return true;
        }
    }
    return false;
}

}  // namespace kq3
