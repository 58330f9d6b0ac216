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
// output_before: the bytes of values the same call has delivered already. Streaming stores
// are chosen when the call's output so far, this channel's included, outgrows the last-level
// cache, so that a load of many channels streams as one of one long channel does.
bool ReadEntrySamples(const ByteSource& source, const EntryValues& channel, double* dest,
                      uint64_t output_before = 0);

// Fills dest[0 .. count) with the values of samples first .. first + count of the channel, by
// the same kernels as ReadEntrySamples, so the values are the same bits. The channel must have
// passed CheckEntryValues and CheckEntrySpan against the source, and the range must lie inside
// its points. With crc not null, *crc continues as the CRC-32C of the stored bytes read.
// output_before as for ReadEntrySamples. Returns false with dest partly written when a read
// fails.
bool ReadEntryRange(const ByteSource& source, const EntryValues& channel, uint64_t first,
                    size_t count, double* dest, uint32_t* crc, uint64_t output_before = 0);

// Reads count little-endian float64 samples starting at data_offset into dest. The range must
// already be known to lie inside the source.
bool ReadFloat64Samples(const ByteSource& source, uint64_t data_offset, size_t count, double* dest);

}  // namespace kq3
