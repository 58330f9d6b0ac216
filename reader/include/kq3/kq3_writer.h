// Writer of .kq3 files: builds a complete file in a temporary file beside the target and
// renames it into place, so that a failed or interrupted write never leaves a partial file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq3/kq3_format.h"

namespace kq3 {

struct ChannelData {
    std::string name;  // at most 47 bytes
    std::string unit;  // at most 15 bytes
    double dt = 1.0;
    StoredType type = StoredType::float64;
    // For int32 and int16: value = raw * scale + offset. Ignored for the floating types.
    double scale = 1.0;
    double offset = 0.0;
    std::vector<double> samples;  // values; the integer types store round((v - offset) / scale)
};

struct FileData {
    std::string date_text;  // "MM-DD-YYYY", at most 11 bytes
    std::string time_text;  // "HH:MM:SS", at most 11 bytes
    int32_t trigger_point = 1;
    std::vector<ChannelData> channels;  // at most 32767
};

// Writes data to path. On failure returns false, leaves whatever was at path untouched and
// puts a one-line reason into *error when error is not null.
bool WriteFile(const std::string& path, const FileData& data, std::string* error = nullptr);

// Scale and offset for storing values in [min_value, max_value] as the integer type: the
// range is spread over the type's full raw range, so the quantisation step is
// (max - min) / (2^bits - 2). A constant column gets scale 1 and offset equal to the value.
struct Scaling {
    double scale = 1.0;
    double offset = 0.0;
};
Scaling ChooseScaling(StoredType type, double min_value, double max_value);

}  // namespace kq3
