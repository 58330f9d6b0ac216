// Sample entry points for trying out a host's calling mechanism, and the self-test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "guarded_call.h"
#include "loadkq/loadkq.h"
#include "platform/module_folder.h"

// The self-test's file: a name is taken beside the library itself, where the example ships;
// an absolute path is read where it is.
#ifndef LOADKQ_SELFTEST_FILE
#define LOADKQ_SELFTEST_FILE "example.kq3"
#endif

extern "C" LOADKQ_API double LOADKQ_CALL Ex22cSquareRoot(double x) {
    return x * 20.0;
}

extern "C" LOADKQ_API double LOADKQ_CALL addStructFields(void) {
    return 1.1;
}

extern "C" LOADKQ_API double LOADKQ_CALL addStructByRef(SampleStruct* record) {
    if (!loadkq::Given(record, "addStructByRef", "record") ||
        !loadkq::Given(record->values, "addStructByRef", "values array")) {
        return 2.2;
    }
    // A 3 x 2 matrix held as three row pointers into one block of six values.
    std::unique_ptr<double*[]> rows(new (std::nothrow) double*[3]);
    std::unique_ptr<double[]> block(rows ? new (std::nothrow) double[6] : nullptr);
    if (!rows || !block) {
        std::fputs("Error allocating an array in Make_float_image().\n", stderr);
        return 2.2;
    }
    for (int i = 0; i < 3; ++i) rows[i] = &block[2 * i];
    rows[0][0] = 1.1;
    rows[0][1] = 2.2;
    rows[1][0] = 3.3;
    rows[1][1] = 4.4;
    rows[2][0] = 5.5;
    rows[2][1] = 6.6;
    double* out = record->values;
    for (int column = 0, k = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row) out[k++] = rows[row][column];
    }
    return 2.2;
}

extern "C" LOADKQ_API void LOADKQ_CALL string_test(char* buffer) {
    if (!loadkq::Given(buffer, "string_test", "buffer")) return;
    std::memcpy(buffer, "Vckjhgkjgkjhg", 14);
}

extern "C" LOADKQ_API void LOADKQ_CALL test1(void) {
    std::string file;
    try {
        file = platform::BesideModule(LOADKQ_SELFTEST_FILE);
    } catch (...) {
        loadkq::ReportOutOfMemory(LOADKQ_SELFTEST_FILE);
        return;
    }
    const char* const path = file.c_str();
    try {
        // Room for the most channels a file can have, so that no file overflows the counts.
        std::vector<int32_t> counts(static_cast<size_t>(INT16_MAX) + 1);
        FileInfo info{};
        info.points = counts.data();
        if (!get_kq_info(&info, path)) return;
        // Channels 1 to 10, or as many of them as the file has.
        const int32_t last = std::min(10, info.channel_count - 1);
        if (last < 1) return;
        size_t values = static_cast<size_t>(std::max(info.max_points, 0));
        for (int32_t i = 1; i <= last; ++i) {
            values += static_cast<size_t>(std::max(counts[static_cast<size_t>(i)], 0));
        }
        std::vector<double> data(values);
        std::vector<char> names(9999);
        LoadResult result{};
        result.data = data.data();
        LoadSomeChns(&result, 1, last, names.data(), path);
    } catch (...) {
        loadkq::ReportOutOfMemory(path);
    }
}
