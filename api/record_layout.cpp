// The byte layout of the caller records, on every target: hosts declare these records
// themselves, field by field, so a change of layout breaks them silently. Nothing here
// generates code.
#include <cstddef>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"

namespace {

constexpr size_t kPointer = sizeof(void*);
static_assert(kPointer == 4 || kPointer == 8, "a 32-bit or a 64-bit target");
constexpr bool k32Bit = kPointer == 4;

// FileInfo: nine 32-bit fields, the pointer, the trigger point. The natural C layout on every
// target: on 32-bit targets 44 bytes with points at 36 (no padding is needed there); on 64-bit
// targets the pointer is aligned to 8, at 40, and the record is 56 bytes.
static_assert(offsetof(FileInfo, channel_count) == 0);
static_assert(offsetof(FileInfo, second) == 32);
static_assert(offsetof(FileInfo, points) == (k32Bit ? 36 : 40));
static_assert(offsetof(FileInfo, trigger_point) == (k32Bit ? 40 : 48));
static_assert(sizeof(FileInfo) == (k32Bit ? 44 : 56));

// FileSummary: three 32-bit fields.
static_assert(sizeof(FileSummary) == 12);
static_assert(offsetof(FileSummary, first_points) == 8);

// LoadResult: two 32-bit counts, dt at 8, then the two pointers. On 32-bit targets the
// record is 24 bytes, as the hosts written against the 32-bit library declare it; a 32-bit
// target that aligns doubles to 4 (i386 System V outside structures) still places dt at 8.
static_assert(offsetof(LoadResult, max_points) == 4);
static_assert(offsetof(LoadResult, dt) == 8);
static_assert(offsetof(LoadResult, data) == 16);
static_assert(offsetof(LoadResult, points) == 16 + kPointer);
static_assert(sizeof(LoadResult) == (k32Bit ? 24 : 32));

// LoadSummary: the first three fields of LoadResult.
static_assert(offsetof(LoadSummary, dt) == 8);
static_assert(sizeof(LoadSummary) == 16);

// SampleStruct: addStructByRef reads the pointer after the first 16 bytes.
static_assert(offsetof(SampleStruct, values) == 16);

// The extension records: natural layout, checked where a host's declaration could slip.
static_assert(offsetof(kq_error, message) == 4);
static_assert(offsetof(kq_file_info, trigger_point) == 40);
static_assert(offsetof(kq_load, data_capacity) == kPointer);
static_assert(offsetof(kq_load, data_needed) == 6 * kPointer);

}  // namespace
