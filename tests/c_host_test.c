/* A plain C host: calls every export through the public headers on the shipped example and
 * checks that the answers agree with one another. Exit status 0 when they all do. On 32-bit
 * Windows it is built a second time with stdcall as the default convention (-mrtd): the
 * header's conventions must hold for the exports and for the box handler alike. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "loadkq/version.h"

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static int boxes = 0;

static void LOADKQ_CALL count_box(int kind, const char* title, const char* text, void* context) {
    (void)kind;
    (void)title;
    (void)text;
    ++*(int*)context;
}

static int same_values(const double* a, const double* b, size_t n) {
    return n == 0 || memcmp(a, b, n * sizeof *a) == 0;
}

int main(int argc, char** argv) {
    const char* path;
    FileInfo info;
    FileSummary summary;
    LoadResult result;
    LoadSummary flat;
    int32_t *points, *counts;
    double *data, *flat_data, *one;
    char *names, *all_names, *first_name;
    size_t total = 0, names_room, at;
    int32_t i;
    SampleStruct record;
    double six[6];
    char text[20];

    if (argc != 2) return 2;
    path = argv[1];
    kq_set_message_handler(count_box, &boxes);
    CHECK(strcmp(kq_version(), LOADKQ_VERSION_STRING) == 0);
    CHECK(LOADKQ_VERSION_NUMBER ==
          LOADKQ_VERSION_MAJOR * 10000 + LOADKQ_VERSION_MINOR * 100 + LOADKQ_VERSION_PATCH);

    /* FileInfo as a C compiler lays it out on its own: points right after second on 32-bit
     * targets, aligned to 8 on 64-bit ones. */
    CHECK(offsetof(FileInfo, points) == (sizeof(void*) == 8 ? 40u : 36u));
    CHECK(sizeof(FileInfo) == (sizeof(void*) == 8 ? 56u : 44u));

    memset(&info, 0, sizeof info);
    counts = calloc(32768, sizeof *counts);
    info.points = counts;
    CHECK(get_kq_info(&info, path) == 1);
    CHECK(info.channel_count >= 11);
    CHECK(info.year == 2006 && info.month == 6 && info.day == 12);
    CHECK(info.hour == 14 && info.minute == 5 && info.second == 9);
    for (i = 0; i < info.channel_count; ++i) total += (size_t)counts[i];

    names_room = (size_t)info.names_length + (size_t)info.channel_count + 1;
    names = malloc(names_room);
    all_names = malloc(names_room);
    first_name = malloc(names_room);
    getKqInfo(&summary, names, path);
    CHECK(summary.channel_count == info.channel_count);
    CHECK(summary.names_length == info.names_length);
    CHECK(summary.first_points == counts[0]);
    getAllChnNames(all_names, path);
    CHECK(strcmp(names, all_names) == 0);

    data = malloc((total + (size_t)info.max_points) * sizeof *data);
    flat_data = malloc((total + 1) * sizeof *data);
    one = malloc(((size_t)info.max_points + 1) * sizeof *one);
    points = malloc((size_t)info.channel_count * sizeof *points);
    result.data = data;
    result.points = points;
    CHECK(LoadAllChnsPlusTimeChan(&result, names, path) == 1);
    CHECK(result.channel_count == info.channel_count + 1);
    CHECK(result.max_points == info.max_points);
    CHECK(strcmp(names, all_names) == 0);
    CHECK(data[total + (size_t)info.trigger_point - 1] == 0.0);
    CHECK(LoadAllChns(&result, names, path) == 1);
    CHECK(result.channel_count == info.channel_count);
    CHECK(LoadAllChns_1D(&flat, names, path, flat_data) == 1);
    CHECK(flat.channel_count == info.channel_count && flat.dt == result.dt);
    CHECK(same_values(data, flat_data, total));

    /* Each channel by index lands where the whole load put it. */
    for (i = 0, at = 0; i < info.channel_count; ++i) {
        result.data = one;
        CHECK(LoadIthChns(&result, i, first_name, path) == 1);
        CHECK(points[0] == counts[i]);
        CHECK(same_values(one, data + at, (size_t)counts[i]));
        at += (size_t)counts[i];
    }
    result.data = flat_data;
    CHECK(LoadSomeChns(&result, 0, info.channel_count - 1, names, path) == 1);
    CHECK(strcmp(names, all_names) == 0);
    CHECK(same_values(data, flat_data, total));

    /* The first channel by name, with and without the time channel. */
    strcpy(first_name, all_names);
    if (strchr(first_name, ',') != NULL) *strchr(first_name, ',') = '\0';
    result.data = one;
    CHECK(LoadChnsByNames(&result, first_name, path) == 1);
    CHECK(result.channel_count == 1 && points[0] == counts[0]);
    CHECK(same_values(one, data, (size_t)counts[0]));
    result.data = flat_data;
    CHECK(LoadChnsByNamesPlusTimeChn(&result, first_name, path) == 1);
    CHECK(result.channel_count == 2);

    /* The sized load of every channel agrees with the unsized one. */
    {
        kq_load load;
        kq_error error;
        memset(&load, 0, sizeof load);
        CHECK(kq_load_all(&load, KQ_WITH_TIME, path, &error) == KQ_E_TOO_SMALL);
        CHECK(load.data_needed == total + (size_t)info.max_points);
        load.data = flat_data;
        load.data_capacity = total;
        CHECK(kq_load_all(&load, 0, path, &error) == KQ_OK && error.code == KQ_OK);
        CHECK(load.channel_count == info.channel_count);
        CHECK(same_values(data, flat_data, total));
        /* The file is whole: every checksum and field is as written. */
        CHECK(kq_check_file(path, 0, &error) == KQ_OK && error.message[0] == '\0');
        CHECK(kq_check_file(path, KQ_CHECK_QUICK, NULL) == KQ_OK);
    }

    /* The casts drop the excess precision that constants have on x87 (32-bit x86). */
    CHECK(Ex22cSquareRoot(1.5) == 30.0);
    CHECK(addStructFields() == (double)1.1);
    record.values = six;
    CHECK(addStructByRef(&record) == (double)2.2);
    CHECK(six[0] == (double)1.1 && six[1] == (double)3.3 && six[5] == (double)6.6);
    string_test(text);
    CHECK(strcmp(text, "Vckjhgkjgkjhg") == 0);
    test1();
    CHECK(boxes == 0);

    free(counts);
    free(names);
    free(all_names);
    free(first_name);
    free(data);
    free(flat_data);
    free(one);
    free(points);
    if (failures == 0) printf("c host: all exports answered\n");
    return failures == 0 ? 0 : 1;
}
