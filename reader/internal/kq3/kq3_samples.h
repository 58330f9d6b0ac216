// Reading a channel's samples as values: float64 straight into the destination, the other
// types chunk by chunk through one buffer per thread, with no whole-channel temporary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kq3/byte_source.h"
#include "kq3/kq3_parse.h"

namespace kq3 {

// Fills dest[0 .. channel.points) with the channel's values after checking the channel and its
// data span against the source. Returns false, having written nothing, when a check fails;
// returns false with dest partly written when a read fails midway.
bool ReadChannelSamples(const ByteSource& source, const ChannelInfo& channel, double* dest);
bool ReadEntrySamples(const ByteSource& source, const EntryValues& channel, double* dest);

// ReadEntrySamples, and *crc continues as the CRC-32C of the stored bytes read, computed while
// each piece is in the cache.
bool ReadEntrySamplesSummed(const ByteSource& source, const EntryValues& channel, double* dest,
                            uint32_t* crc);

// Reads count little-endian float64 samples starting at data_offset into dest. The range must
// already be known to lie inside the source.
bool ReadFloat64Samples(const ByteSource& source, uint64_t data_offset, size_t count, double* dest);

}  // namespace kq3
