/* The caller records of the 32-bit library, byte for byte: FileInfo of 44 bytes with points
 * at 36, LoadResult of 24 with data at 16 and points at 20, and addStructByRef reading its
 * pointer at bytes 16 to 19. The layouts are asserted at compile time and then used by raw
 * bytes, without the header's structures, so that the library itself is checked too.
 * The time channel of a long file is compared with binary64 arithmetic, value by value.
 * Built with -m32 by scripts/ci_m32.sh; usage: abi32_layout_test FILE.kq3 SCRATCH_DIR */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kq3/kq3_writer_c.h"
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"

#if UINTPTR_MAX != 0xFFFFFFFFu
#error "this host checks the 32-bit layout; build it with -m32"
#endif

_Static_assert(sizeof(FileInfo) == 44, "FileInfo is 44 bytes");
_Static_assert(offsetof(FileInfo, second) == 32, "FileInfo.second at 32");
_Static_assert(offsetof(FileInfo, points) == 36, "FileInfo.points at 36");
_Static_assert(offsetof(FileInfo, trigger_point) == 40, "FileInfo.trigger_point at 40");
_Static_assert(sizeof(FileSummary) == 12, "FileSummary is 12 bytes");
_Static_assert(sizeof(LoadResult) == 24, "LoadResult is 24 bytes");
_Static_assert(offsetof(LoadResult, dt) == 8, "LoadResult.dt at 8");
_Static_assert(offsetof(LoadResult, data) == 16, "LoadResult.data at 16");
_Static_assert(offsetof(LoadResult, points) == 20, "LoadResult.points at 20");
_Static_assert(sizeof(LoadSummary) == 16, "LoadSummary is 16 bytes");
_Static_assert(offsetof(SampleStruct, values) == 16, "SampleStruct.values at 16");

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static int32_t int32_at(const unsigned char* bytes, size_t at) {
    int32_t value;
    memcpy(&value, bytes + at, sizeof value);
    return value;
}

static void no_box(int kind, const char* title, const char* text, void* context) {
    (void)kind;
    (void)title;
    (void)text;
    ++*(int*)context;
}

/* One channel of a million samples, dt 0.001, trigger point 1: time value i is i * 0.001,
 * rounded once to binary64. */
static int time_channel_is_binary64(const char* dir) {
    enum { kPoints = 1000000 };
    static double samples[kPoints];
    static double loaded[2 * kPoints];
    static int32_t loaded_points[1];
    const double dt = 0.001;
    char path[4096], error[256];
    kq3_channel_input channel;
    LoadResult result;
    int32_t i, wrong = 0;

    snprintf(path, sizeof path, "%s/abi32-time.kq3", dir);
    channel.name = "A";
    channel.unit = "V";
    channel.dt = dt;
    channel.stored_type = KQ3_STORED_INT16;
    channel.samples = samples;
    channel.points = kPoints;
    if (kq3_write_file(path, "06-12-2006", "14:05:09", 1, &channel, 1, error, sizeof error) != 0) {
        fprintf(stderr, "cannot write %s: %s\n", path, error);
        return 0;
    }
    result.data = loaded;
    result.points = loaded_points;
    if (LoadChnsByNamesPlusTimeChn(&result, "A", path) != 1) return 0;
    remove(path);
    for (i = 0; i < kPoints; ++i) wrong += loaded[kPoints + i] != (double)i * dt;
    if (wrong > 0)
        fprintf(stderr, "%ld of %d time values are not binary64 products\n", (long)wrong, kPoints);
    return wrong == 0;
}

int main(int argc, char** argv) {
    static int32_t counts[32768];
    static int32_t points[32768];
    static double data[1 << 20];
    static char names[1 << 16];
    unsigned char info_bytes[44 + 4];
    unsigned char result_bytes[24 + 4];
    unsigned char sample_bytes[20 + 4];
    int32_t* counts_pointer = counts;
    int32_t* points_pointer = points;
    double* data_pointer = data;
    double values[7];
    double dt;
    int boxes = 0;
    int32_t i, channels, total = 0;

    if (argc != 3) return 2;
    kq_set_message_handler(no_box, &boxes);

    /* get_kq_info: the pointer at 36, nothing written past 44. */
    memset(info_bytes, 0xEE, sizeof info_bytes);
    memcpy(info_bytes + 36, &counts_pointer, 4);
    CHECK(get_kq_info((FileInfo*)(void*)info_bytes, argv[1]) == 1);
    channels = int32_at(info_bytes, 0);
    CHECK(channels > 0 && channels <= 32767);
    CHECK(int32_at(info_bytes, 12) == 2006 && int32_at(info_bytes, 16) == 6);
    CHECK(memcmp(info_bytes + 36, &counts_pointer, 4) == 0);
    CHECK(int32_at(info_bytes, 40) >= 0); /* trigger_point */
    CHECK(int32_at(info_bytes, 44) == (int32_t)0xEEEEEEEE);
    for (i = 0; i < channels; ++i) total += counts[i];
    CHECK(total > 0 && (size_t)total + (size_t)int32_at(info_bytes, 8) <= sizeof data / 8);

    /* LoadAllChnsPlusTimeChan: data at 16, points at 20, dt at 8. */
    memset(result_bytes, 0xEE, sizeof result_bytes);
    memcpy(result_bytes + 16, &data_pointer, 4);
    memcpy(result_bytes + 20, &points_pointer, 4);
    CHECK(LoadAllChnsPlusTimeChan((LoadResult*)(void*)result_bytes, names, argv[1]) == 1);
    CHECK(int32_at(result_bytes, 0) == channels + 1);
    CHECK(int32_at(result_bytes, 4) == int32_at(info_bytes, 8));
    memcpy(&dt, result_bytes + 8, sizeof dt);
    CHECK(dt > 0.0);
    CHECK(int32_at(result_bytes, 24) == (int32_t)0xEEEEEEEE);
    for (i = 0; i < channels; ++i) CHECK(points[i] == counts[i]);
    /* The time channel follows the channels, each value (i + 1 - trigger_point) * dt in
     * binary64, as a 64-bit build computes it. */
    for (i = 0; i < int32_at(info_bytes, 8); ++i) {
        const double expected = (double)(i + 1 - int32_at(info_bytes, 40)) * dt;
        if (data[total + i] != expected) {
            fprintf(stderr, "time value %ld: %.17g, not %.17g\n", (long)i, data[total + i],
                    expected);
            ++failures;
            break;
        }
    }

    /* addStructByRef: its pointer at bytes 16 to 19, six values written, the seventh not. */
    memset(sample_bytes, 0xEE, sizeof sample_bytes);
    memset(values, 0, sizeof values);
    values[6] = -1.0;
    {
        double* values_pointer = values;
        memcpy(sample_bytes + 16, &values_pointer, 4);
    }
    CHECK(addStructByRef((SampleStruct*)(void*)sample_bytes) == (double)2.2);
    CHECK(values[0] == (double)1.1 && values[5] == (double)6.6 && values[6] == -1.0);

    CHECK(time_channel_is_binary64(argv[2]));

    CHECK(boxes == 0);
    if (failures == 0) printf("32-bit layout: FileInfo 44, LoadResult 24, SampleStruct 20: ok\n");
    return failures == 0 ? 0 : 1;
}
