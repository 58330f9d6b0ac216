// The C calls that hand out the library's own tables: the error codes with their texts, from
// the one list in kq3/kq3.h, and the stored types, from the reader's one table.
#include "kq3/kq3.h"
#include "kq3/kq3_format.h"

namespace kq3 {

namespace {

struct ErrorEntry {
    kq3_error code;
    const char* name;
    const char* text;
};

// KQ3_ERROR_LIST expands this once per item, so kErrors keeps the list's order, and that order is
// what kq3_error_at counts through. #name stores the identifier's own spelling as the name text.
#define KQ3_ERROR_ENTRY_(name, value, text) {value, #name, text},
constexpr ErrorEntry kErrors[] = {KQ3_ERROR_LIST(KQ3_ERROR_ENTRY_)};
#undef KQ3_ERROR_ENTRY_
constexpr int32_t kErrorCount = static_cast<int32_t>(sizeof kErrors / sizeof kErrors[0]);

void Fill(const StoredTypeTraits& row, kq3_stored_type* type) {
    type->code = static_cast<int32_t>(row.type);
    type->sample_size = static_cast<int32_t>(row.sample_size);
    type->is_integer = row.is_integer ? 1 : 0;
    type->reserved = 0;
    type->name = row.name;
    type->raw_min = row.raw_min;
    type->raw_max = row.raw_max;
}

}  // namespace

}  // namespace kq3

extern "C" {

// Searches by value, because a code is not an index into kErrors. The text has static storage: the
// caller must not free it.
KQ3_API const char* KQ3_CALL kq3_strerror(kq3_error code) {
    for (const kq3::ErrorEntry& entry : kq3::kErrors) {
        if (entry.code == code) return entry.text;
    }
    return "unknown error";
}

// index is a position in the list, not an error code: a caller counts up from 0 until
// KQ3_ERR_ARGUMENT comes back. The outputs are written after the checks pass, so a refused call
// leaves them as they were.
KQ3_API kq3_error KQ3_CALL kq3_error_at(int32_t index, kq3_error* code, const char** name,
                                        const char** text) {
    if (index < 0 || index >= kq3::kErrorCount || code == nullptr || name == nullptr ||
        text == nullptr) {
        return KQ3_ERR_ARGUMENT;
    }
    const kq3::ErrorEntry& entry = kq3::kErrors[index];
    *code = entry.code;
    *name = entry.name;
    *text = entry.text;
    return KQ3_OK;
}

KQ3_API kq3_error KQ3_CALL kq3_stored_type_at(int32_t index, kq3_stored_type* type) {
    if (index < 0 || static_cast<size_t>(index) >= kq3::kStoredTypeCount || type == nullptr) {
        return KQ3_ERR_ARGUMENT;
    }
    kq3::Fill(kq3::kStoredTypes[index], type);
    return KQ3_OK;
}

KQ3_API kq3_error KQ3_CALL kq3_stored_type_of(int32_t code, kq3_stored_type* type) {
    // A negative code is turned away before the cast, which would otherwise wrap it: -1 would be
    // looked up as 4294967295.
    const kq3::StoredTypeTraits* row =
        code < 0 ? nullptr : kq3::FindStoredType(static_cast<uint32_t>(code));
    if (row == nullptr || type == nullptr) return KQ3_ERR_ARGUMENT;
    kq3::Fill(*row, type);
    return KQ3_OK;
}

}  // extern "C"
