// What the writer refuses before it writes anything: header fields, channel definitions and
// samples that a reader could not use. Shared by the streaming writer and WriteFileChecked,
// which checks a whole file before it starts one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kq3/kq3_stream_writer.h"
#include "kq3/kq3_writer.h"

namespace kq3 {

// "channel 3 ("Force")", as every message about a channel starts.
std::string ChannelLabel(size_t index, const std::string& name);

// The date and time texts: their length always, their values with options.check_values.
bool CheckHeaderFields(const StreamHeader& header, const WriteOptions& options,
                       std::string* reason);

// Name, unit and stored type.
bool CheckChannelNames(size_t index, const ChannelSpec& channel, std::string* reason);

// dt (with options.check_values), and for the integer types the scale and offset.
bool CheckChannelValues(size_t index, const ChannelSpec& channel, const WriteOptions& options,
                        std::string* reason);

bool CheckUniqueNames(const std::vector<ChannelSpec>& channels, std::string* reason);

// The raw integer the integer type stores for value: round((value - offset) / scale), ties to
// even; false when it does not fit the type's raw range (a NaN never fits).
bool RawValue(double value, StoredType type, double scale, double offset, double* raw);

// For an integer channel, that each of count values is finite and fits; false naming the
// first that does not, by its position in the channel (first_position + its index).
bool CheckSamplesFit(size_t index, const ChannelSpec& channel, const double* values, size_t count,
                     int64_t first_position, std::string* reason);

}  // namespace kq3
