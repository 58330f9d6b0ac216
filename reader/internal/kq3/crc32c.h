// CRC-32C (the Castagnoli polynomial, as iSCSI and ext4 use it): the checksum of .kq3 files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq3 {

// The CRC-32C of length bytes continuing from crc, the CRC-32C of the bytes before them (0
// for none): Crc32c(Crc32c(0, a, n), b, m) is the CRC-32C of a followed by b. The CRC-32C of
// "123456789" is 0xE3069283. Uses the CPU's CRC instruction where there is one.
uint32_t Crc32c(uint32_t crc, const void* data, size_t length);

// Which implementation Crc32c runs on this machine, for the benchmarks: "isa-l", "sse4.2" or
// "table".
const char* Crc32cImplementation();

}  // namespace kq3
