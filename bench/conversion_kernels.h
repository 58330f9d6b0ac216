// The benchmark's own conversion kernel, the limit that the library's conversions are measured
// against: stored samples to doubles as raw * scale + offset (float32: widened), eight values
// a round with AVX2 where the CPU has it and SSE2 otherwise, with cached or streaming stores.
#pragma once

#include <cstddef>

namespace bench {

enum class Stored { int16, int32, float32 };

size_t StoredSize(Stored type);

void Convert(Stored type, const unsigned char* raw, size_t count, double scale, double offset,
             double* dest, bool streaming);

// Makes streaming stores visible before the values are used.
void Fence();

}  // namespace bench
