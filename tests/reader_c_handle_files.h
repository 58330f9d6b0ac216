// A file with one channel of every stored type, for the tests of the file handle: long enough
// that the decoded types cross the reader's chunks, with values that use every raw bit.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kq3/kq3.h"
#include "reader_c_files.h"
#include "reader_test_support.h"

namespace handle_test {

// Values that no scaling stores exactly, so that the kernels' rounding shows.
inline std::vector<double> Wave(size_t count, double phase) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = 400.0 * std::sin(0.001 * static_cast<double>(i) + phase) + 0.1 * phase;
    }
    return values;
}

// float64, float32, int32 and int16 channels; the int16 one spans three chunks.
inline std::vector<reader_test::Channel> EveryType() {
    return {
        {"f64", "V", 0.001, KQ3_STORED_FLOAT64, Wave(40000, 0.1)},
        {"f32", "A", 0.002, KQ3_STORED_FLOAT32, Wave(70001, 0.2)},
        {"i32", "Pa", 0.003, KQ3_STORED_INT32, Wave(65537, 0.3)},
        {"i16", "", 0.004, KQ3_STORED_INT16, Wave(300003, 0.4)},
        {"empty", "s", 1.0, KQ3_STORED_FLOAT64, {}},
    };
}

// The whole channels as the reader calls load them: what every ranged read must equal.
inline std::vector<std::vector<double>> WholeLoads(const std::string& path) {
    reader_test::ReadBack read;
    reader_test::ReadTables(path, &read);
    std::vector<std::vector<double>> loads(read.records.size());
    for (size_t i = 0; i < read.records.size(); ++i) {
        EXPECT_EQ(reader_test::ReadData(path, read, i, &loads[i]), 0) << i;
    }
    return loads;
}

inline bool SameBits(const double* a, const double* b, size_t count) {
    return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

// A read-at callback over a block of memory that gives at most `step` bytes a call and, from
// the byte `fail_at` on, fails (-1) or, with `end_early`, reports an end (0).
struct ChoppySource {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    size_t step = 1000;
    uint64_t fail_at = UINT64_MAX;
    bool end_early = false;

    static int64_t KQ3_CALL ReadAt(void* context, uint64_t offset, void* buffer, size_t size) {
        const auto* self = static_cast<const ChoppySource*>(context);
        if (offset >= self->fail_at) return self->end_early ? 0 : -1;
        if (offset >= self->size) return 0;
        uint64_t n = self->size - offset;
        if (n > size) n = size;
        if (n > self->step) n = self->step;
        if (offset + n > self->fail_at) n = self->fail_at - offset;
        std::memcpy(buffer, self->data + offset, static_cast<size_t>(n));
        return static_cast<int64_t>(n);
    }
};

}  // namespace handle_test
