// Writer of .kq3 files: builds a complete file in a temporary file beside the target and
// renames it into place, so that a failed or interrupted write never leaves a partial file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq3/kq3.h"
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

struct WriteOptions {
    // The date, time, trigger point, dt and the integer types' samples must be values a
    // reader can use (see CheckFileData). Off only for tests that need the odd values a file
    // from elsewhere may hold.
    bool check_values = true;
    // No two channels may have the same name.
    bool unique_names = false;
    // CRC-32C checksums of the header and table and of every channel's samples.
    bool checksums = true;
};

// Writes data to path through AtomicFile (kq3/atomic_file.h). Returns KQ3_OK, or on failure
// KQ3_ERR_ARGUMENT (data refused), KQ3_ERR_WRITE, KQ3_ERR_MEMORY or KQ3_ERR_INTERNAL, leaves
// whatever was at path untouched and puts a one-line reason into *error when error is not
// null.
kq3_error WriteFileChecked(const std::string& path, const FileData& data,
                           const WriteOptions& options, std::string* error);

// WriteFileChecked with the default options; true on success.
bool WriteFile(const std::string& path, const FileData& data, std::string* error = nullptr);

// The checks WriteFileChecked makes before it writes anything; false with a reason when
// data is refused.
bool CheckFileData(const FileData& data, const WriteOptions& options, std::string* reason);

// Scale and offset for storing values in [min_value, max_value] as the integer type: the
// range is spread over the type's full raw range, so the quantisation step is about
// (max - min) / (2^bits - 2), widened by the few units in the last place that it takes for
// the range's ends to fit after the offset has been rounded. A constant column, and one
// whose spread is too narrow for a normal scale, gets scale 1 and the middle as offset.
struct Scaling {
    double scale = 1.0;
    double offset = 0.0;
};
Scaling ChooseScaling(StoredType type, double min_value, double max_value);

}  // namespace kq3
