// On 32-bit targets the caller records keep the byte layout that 32-bit hosts were written
// against. Nothing here generates code.
#include <cstddef>

#include "loadkq/loadkq.h"

namespace {

// On 64-bit targets this is false and each assertion below holds through its first operand. The
// offsetof operands must still compile there, so renaming a field breaks both builds.
constexpr bool k32Bit = sizeof(void*) == 4;

static_assert(!k32Bit || sizeof(FileInfo) == 44, "FileInfo is 44 bytes");
static_assert(!k32Bit || offsetof(FileInfo, points) == 36, "FileInfo.points at byte 36");
static_assert(!k32Bit || offsetof(FileInfo, trigger_point) == 40, "FileInfo.trigger_point at 40");
// Two 4-byte counts fill bytes 0 to 7, dt 8 to 15, and the two 4-byte pointers end at 24.
static_assert(!k32Bit || sizeof(LoadResult) == 24, "LoadResult is 24 bytes");
static_assert(!k32Bit || offsetof(LoadResult, dt) == 8, "LoadResult.dt at byte 8");
static_assert(!k32Bit || offsetof(LoadResult, data) == 16, "LoadResult.data at byte 16");
static_assert(!k32Bit || offsetof(LoadResult, points) == 20, "LoadResult.points at byte 20");
// Neither summary record holds a pointer, so record_layout.cpp pins the same sizes on every
// target.
static_assert(!k32Bit || sizeof(LoadSummary) == 16, "LoadSummary is 16 bytes");
static_assert(!k32Bit || offsetof(LoadSummary, dt) == 8, "LoadSummary.dt at byte 8");
static_assert(!k32Bit || sizeof(FileSummary) == 12, "FileSummary is 12 bytes");
static_assert(!k32Bit || offsetof(SampleStruct, values) == 16,
              "addStructByRef reads its pointer at bytes 16 to 19");

}  // namespace
