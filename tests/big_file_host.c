/* Big files through the exports, as a plain C host sees them. Files are made by hand in the
 * documented layout (docs/format.md) and mostly sparse, so they cost little disk.
 *
 *   big_file_host offset DIR   a channel whose samples lie past 4 GiB in the file
 *   big_file_host samples DIR  a channel of more than 2^28 samples (2 GiB of doubles)
 *
 * Exit status 0 when every check holds, 1 when one fails, 77 when this machine cannot try
 * (no sparse file past 4 GiB, or no room for the samples). */
#define _POSIX_C_SOURCE 200809L
/* Makes off_t 64 bits wide on 32-bit glibc targets, so that the cast in write_at keeps an offset
   such as 5 GiB + 3 whole. It has to stand before the first system header to take effect. */
#define _FILE_OFFSET_BITS 64
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"

#define SKIP 77

/* CHECK adds to this count and goes on, so one run reports every check that fails; a count above
   zero makes the process exit with 1. */
static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* An enum rather than const ints, because C needs constant expressions for the array size in
   write_head. Entry i of the table starts at 64 + 128 * i, so with three channels the samples can
   begin at 64 + 3 * 128 = 448. */
enum { kHeaderSize = 64, kEntrySize = 128, kFloat64 = 1, kInt16 = 4 };
static const double kDt = 0.001;

/* What write_head needs for one table entry. data_offset counts bytes from the start of the file,
   and name has to be shorter than 48 bytes, since the unit is stored at byte 48 of the entry. */
typedef struct Channel {
    const char* name;
    int64_t points;
    uint32_t type;
    uint64_t data_offset;
} Channel;

/* Shifts put the low byte first whatever the byte order of the host: 128 becomes 80 00 00 00 in
   hex. */
static void put_u32(unsigned char* at, uint32_t v) {
    int i;
    for (i = 0; i < 4; ++i) at[i] = (unsigned char)(v >> (8 * i));
}
static void put_u64(unsigned char* at, uint64_t v) {
    int i;
    for (i = 0; i < 8; ++i) at[i] = (unsigned char)(v >> (8 * i));
}
/* memcpy takes the bit pattern of the double without breaking the aliasing rules; put_u64 then
   fixes the byte order. */
static void put_f64(unsigned char* at, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    put_u64(at, bits);
}

/* Standard C and fseeko, so that the same host also runs on Windows. Flushed at once, so that
 * a write the system refuses fails here. */
static int write_at(FILE* file, const void* bytes, size_t length, uint64_t offset) {
    /* Seeking past the end is allowed, and the gap left before the next write reads as zeros. That
       is how the files get their holes. */
    if (fseeko(file, (off_t)offset, SEEK_SET) != 0) return -1;
    return fwrite(bytes, 1, length, file) == length && fflush(file) == 0 ? 0 : -1;
}

/* Header and table of channels[0..count), dt kDt, trigger point 1. */
static int write_head(FILE* file, const Channel* channels, int count) {
    /* Room for four entries, so count may be at most 4; both checks pass 3. */
    unsigned char head[kHeaderSize + 4 * kEntrySize];
    static const unsigned char magic[8] = {0x89, 'K', 'Q', '3', '\r', '\n', 0x1A, '\n'};
    int i;
    /* Clears every field that is not set below. The zeros also end the names and units, which are
       copied without their terminators. */
    memset(head, 0, sizeof head);
    memcpy(head, magic, sizeof magic);
    put_u32(head + 8, 1);
    put_u32(head + 12, kEntrySize);
    memcpy(head + 16, "06-12-2006", 10);
    memcpy(head + 28, "14:05:09", 8);
    put_u32(head + 40, (uint32_t)count);
    put_u32(head + 44, 1);
    put_u64(head + 48, kHeaderSize);
    for (i = 0; i < count; ++i) {
        unsigned char* entry = head + kHeaderSize + i * kEntrySize;
        memcpy(entry, channels[i].name, strlen(channels[i].name));
        memcpy(entry + 48, "V", 1);
        put_f64(entry + 64, kDt);
        put_u64(entry + 72, (uint64_t)channels[i].points);
        put_u32(entry + 80, channels[i].type);
        put_f64(entry + 88, 1.0);
        put_f64(entry + 96, 0.0);
        put_u64(entry + 104, channels[i].data_offset);
    }
    return write_at(file, head, kHeaderSize + (size_t)count * kEntrySize, 0);
}

static int write_float64s(FILE* file, const double* values, size_t n, uint64_t offset) {
    unsigned char bytes[64 * 8];
    size_t i;
    /* The stack buffer holds 64 doubles. The longest caller passes 40. */
    if (n > 64) return -1;
    for (i = 0; i < n; ++i) put_f64(bytes + 8 * i, values[i]);
    return write_at(file, bytes, 8 * n, offset);
}

static int write_int16(FILE* file, int16_t raw, uint64_t offset) {
    unsigned char bytes[2];
    /* Going through uint16_t keeps the shift below well defined for negative values as well. The
       low byte comes first, so raw 100 is stored as 100, 0. */
    bytes[0] = (unsigned char)((uint16_t)raw & 0xFF);
    bytes[1] = (unsigned char)((uint16_t)raw >> 8);
    return write_at(file, bytes, 2, offset);
}

/* Counts the messages the library shows, through the pointer that main registers, and echoes the
   text so that an unexpected one can be read in the test output. */
static void on_box(int kind, const char* title, const char* text, void* context) {
    (void)kind;
    (void)title;
    fprintf(stderr, "box: %s", text);
    ++*(int*)context;
}

static int cannot_create(const char* path) {
    fprintf(stderr, "cannot create %s: %s\n", path, strerror(errno));
    return 1;
}

/* near: 8 samples after the table; far: 40 samples at 5 GiB + 3; tail: 4 samples at 6 GiB. */
static int check_offset(const char* path) {
    /* The cast comes before the shift because 5 << 30 does not fit a 32-bit int. The extra 3 puts
       the doubles at an offset that is not a multiple of 8. An offset cut to 32 bits would point
       to 1 GiB + 3, inside the hole, and the values read would be zeros. */
    const uint64_t far_at = ((uint64_t)5 << 30) + 3;
    const uint64_t tail_at = (uint64_t)6 << 30;
    Channel channels[3] = {
        {"near", 8, kFloat64, 0}, {"far", 40, kFloat64, 0}, {"tail", 4, kFloat64, 0}};
    const double dt = kDt;
    double near_values[8], far_values[40], tail_values[4];
    /* The 52 samples of all channels plus 40 more for a time channel as long as the longest one.
       The load of tail, far and time uses 4 + 40 + 40 = 84 of these 92. */
    double data[8 + 40 + 4 + 40], one[40];
    int32_t points[3], counts[3];
    char names[64];
    FileInfo info;
    LoadResult result;
    LoadSummary summary;
    int i;
    FILE* file;

    channels[0].data_offset = kHeaderSize + 3 * kEntrySize;
    channels[1].data_offset = far_at;
    channels[2].data_offset = tail_at;
    /* Each channel gets values of its own, all exact in a double, so memcmp can compare bits and a
       sample in the wrong place shows. */
    for (i = 0; i < 8; ++i) near_values[i] = 10.0 + i;
    for (i = 0; i < 40; ++i) far_values[i] = -0.5 * i - 1e9;
    for (i = 0; i < 4; ++i) tail_values[i] = 7e7 + i;

    file = fopen(path, "w+b");
    if (file == NULL) return cannot_create(path);
    if (write_head(file, channels, 3) != 0 ||
        write_float64s(file, near_values, 8, channels[0].data_offset) != 0) {
        fprintf(stderr, "cannot write %s: %s\n", path, strerror(errno));
        fclose(file);
        return 1;
    }
    /* Only these two writes go past 4 GiB, so a refusal here means that the machine cannot try the
       check, and the half-made file is removed. */
    if (write_float64s(file, far_values, 40, far_at) != 0 ||
        write_float64s(file, tail_values, 4, tail_at) != 0) {
        printf("skipped: cannot write past 4 GiB in %s (%s)\n", path, strerror(errno));
        fclose(file);
        remove(path);
        return SKIP;
    }
    fclose(file);

    memset(&info, 0, sizeof info);
    info.points = counts;
    CHECK(get_kq_info(&info, path) == 1);
    CHECK(info.channel_count == 3 && info.max_points == 40);

    result.data = data;
    result.points = points;
    CHECK(LoadAllChns(&result, names, path) == 1);
    /* Channels are packed in file order without gaps: near at 0 to 7, far at 8 to 47, tail at 48
       to 51. */
    CHECK(strcmp(names, "near,far,tail") == 0);
    CHECK(memcmp(data, near_values, sizeof near_values) == 0);
    CHECK(memcmp(data + 8, far_values, sizeof far_values) == 0);
    CHECK(memcmp(data + 48, tail_values, sizeof tail_values) == 0);

    /* Cleared between loads so that values left by the previous one cannot satisfy the next
       checks. */
    memset(data, 0, sizeof data);
    /* Data follows the order of the names asked for, not that of the file: tail at 0, far at 4,
       time at 44. With trigger point 1 the time starts at 0, so its last value is 39 * dt. */
    CHECK(LoadChnsByNamesPlusTimeChn(&result, "tail,far", path) == 1);
    CHECK(memcmp(data, tail_values, sizeof tail_values) == 0);
    CHECK(memcmp(data + 4, far_values, sizeof far_values) == 0);
    CHECK(data[4 + 40] == 0.0 && data[4 + 40 + 39] == 39 * dt);

    memset(data, 0, sizeof data);
    CHECK(LoadAllChns_1D(&summary, names, path, data) == 1);
    CHECK(memcmp(data + 8, far_values, sizeof far_values) == 0);

    /* Exactly the 40 samples of far fit here. The index counts from 0, so 1 is far. */
    result.data = one;
    CHECK(LoadIthChns(&result, 1, names, path) == 1);
    CHECK(strcmp(names, "far") == 0 && points[0] == 40);
    CHECK(memcmp(one, far_values, sizeof far_values) == 0);

    memset(data, 0, sizeof data);
    result.data = data;
    /* Both ends of the range are included: channels 1 and 2 give far at 0 and tail at 40. */
    CHECK(LoadSomeChns(&result, 1, 2, names, path) == 1);
    CHECK(memcmp(data, far_values, sizeof far_values) == 0);
    CHECK(memcmp(data + 40, tail_values, sizeof tail_values) == 0);
    remove(path);
    if (failures == 0) printf("samples at 5 GiB + 3 and at 6 GiB: read back exactly\n");
    return failures == 0 ? 0 : 1;
}

/* head: 5 float64 samples; huge: 2^28 + 5 int16 samples, raw k at a few marked places and 0
 * elsewhere; tail: 3 float64 samples after it. */
static int check_samples(const char* path) {
    /* 2^28 doubles take 2^31 bytes, one more than a signed 32-bit size can hold; the extra 5
       samples go beyond that edge. The count itself still fits the int32_t of points. */
    const int64_t huge = ((int64_t)1 << 28) + 5;
    /* The first two samples, the two on either side of the 2^28 edge, and the last. Place i holds
       raw 100 + i, so sample 2^28 holds 103 and the last one 104. */
    const int64_t marked[] = {0, 1, ((int64_t)1 << 28) - 1, (int64_t)1 << 28, huge - 1};
    const size_t total = 5 + (size_t)huge + 3;
    Channel channels[3] = {
        {"head", 5, kFloat64, 0}, {"huge", 0, kInt16, 0}, {"tail", 3, kFloat64, 0}};
    double head_values[5] = {1.5, 2.5, 3.5, 4.5, 5.5}, tail_values[3] = {-7.0, -8.0, -9.0};
    double* data;
    int32_t points[3];
    char names[64];
    LoadResult result;
    size_t i;
    FILE* file;

    /* Tested before the file is made, so there is nothing to remove on this way out. */
    if (sizeof(size_t) < 8) {
        printf("skipped: 2 GiB of samples do not fit a 32-bit address space\n");
        return SKIP;
    }
    channels[1].points = huge;
    channels[0].data_offset = kHeaderSize + 3 * kEntrySize;
    channels[1].data_offset = channels[0].data_offset + 5 * 8;
    /* Samples take 2 bytes each in the file and 8 once loaded, so a file of about 512 MiB fills a
       buffer of just over 2 GiB. */
    channels[2].data_offset = channels[1].data_offset + 2 * (uint64_t)huge;

    file = fopen(path, "w+b");
    if (file == NULL) return cannot_create(path);
    if (write_head(file, channels, 3) != 0 ||
        write_float64s(file, head_values, 5, channels[0].data_offset) != 0 ||
        write_float64s(file, tail_values, 3, channels[2].data_offset) != 0) {
        printf("skipped: cannot write %s (%s)\n", path, strerror(errno));
        fclose(file);
        remove(path);
        return SKIP;
    }
    /* These land in the hole between head and tail. A place that is not written reads as 0 and
       fails its check below. */
    for (i = 0; i < sizeof marked / sizeof marked[0]; ++i) {
        write_int16(file, (int16_t)(100 + i), channels[1].data_offset + 2 * (uint64_t)marked[i]);
    }
    fclose(file);

    data = malloc(total * sizeof *data);
    if (data == NULL) {
        printf("skipped: no room for %zu samples\n", total);
        remove(path);
        return SKIP;
    }
    /* A value no channel holds, so the last slot shows whether the load reached the end of the
       buffer. */
    data[total - 1] = -1.0;
    result.data = data;
    result.points = points;
    CHECK(LoadAllChns(&result, names, path) == 1);
    CHECK(result.channel_count == 3 && result.max_points == huge);
    CHECK(points[1] == huge);
    CHECK(memcmp(data, head_values, sizeof head_values) == 0);
    for (i = 0; i < sizeof marked / sizeof marked[0]; ++i) {
        CHECK(data[5 + (size_t)marked[i]] == 100.0 + (double)i);
    }
    /* Neighbours of marked samples must still be 0, which catches data shifted by a few places. */
    CHECK(data[5 + 2] == 0.0 && data[5 + ((size_t)1 << 28) + 1] == 0.0);
    CHECK(memcmp(data + 5 + huge, tail_values, sizeof tail_values) == 0);

    /* The same channels by name, the big one last, so that its end is the buffer's end. */
    data[total - 1] = -1.0;
    CHECK(LoadChnsByNames(&result, "tail,head,huge", path) == 1);
    CHECK(memcmp(data, tail_values, sizeof tail_values) == 0);
    CHECK(memcmp(data + 3, head_values, sizeof head_values) == 0);
    /* Here huge starts at 3 + 5 = 8, so its sample 2^28 is at 8 + 2^28 and its last one is in the
       last slot. */
    CHECK(data[8 + ((size_t)1 << 28)] == 103.0 && data[total - 1] == 104.0);
    free(data);
    remove(path);
    if (failures == 0) printf("channel of 2^28 + 5 samples: every marked sample in its place\n");
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    char path[4096];
    int boxes = 0, status;
    if (argc != 3) return 2;
    /* Registered before any load, so that no message of the checks goes uncounted. */
    kq_set_message_handler(on_box, &boxes);
    /* One file per check, in the build's own folder. */
    snprintf(path, sizeof path, "%s/big-%s.kq3", argv[2], argv[1]);
    if (strcmp(argv[1], "offset") == 0) {
        status = check_offset(path);
    } else if (strcmp(argv[1], "samples") == 0) {
        status = check_samples(path);
    } else {
        return 2;
    }
    /* Loads that succeed must not show a box. This may add a failure after the check has returned,
       so the count is read again below. */
    if (status != SKIP) CHECK(boxes == 0);
    return status == SKIP ? SKIP : (failures == 0 ? 0 : 1);
}
