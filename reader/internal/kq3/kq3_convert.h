// Stored samples to values, many at a time, on the widest instruction set the CPU offers
// (chosen when first called). value = double(raw) * scale + offset for int16 and int32 and
// double(raw) for float32, with the product and the sum each rounded on its own: every
// instruction set gives the same bits as the scalar formula, and as numpy's
// raw.astype(float64) * scale + offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq3 {

// Converts count little-endian samples at raw into dest[0 .. count). With streaming the
// values bypass the caches (for outputs larger than the last-level cache); call
// FinishStreaming before the values are handed on.
void ConvertInt16(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
                  bool streaming);
void ConvertInt32(const unsigned char* raw, size_t count, double scale, double offset, double* dest,
                  bool streaming);
void ConvertFloat32(const unsigned char* raw, size_t count, double* dest, bool streaming);
void FinishStreaming();

// Output size in bytes from which streaming stores pay: the last-level cache's size.
size_t StreamingThreshold();

// The scalar formula that every path must equal.
inline double ScaledValue(int32_t raw, double scale, double offset) {
    const double product = static_cast<double>(raw) * scale;
    return product + offset;
}

// Name of the instruction set the conversions run on now ("AVX2", "SSE4", "EMU128", ...).
const char* ConversionTarget();

// For tests: the number of instruction sets the conversions can run on on this CPU, and a way
// to run them on the index-th of those (-1: back to the best one). Not for use while another
// thread converts.
int ConversionTargetCount();
void UseConversionTarget(int index);

}  // namespace kq3
