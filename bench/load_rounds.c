/* Times LoadAllChns_1D on one file: load_rounds LIBRARY FILE ROUNDS. Loads the library at run
 * time (LoadLibraryA on Windows, dlopen elsewhere), reads the whole file ROUNDS times after one
 * round to warm the caches, and prints the minimum and the median in milliseconds and a
 * checksum of the values' bits, so that two builds can be compared on the same file. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "loadkq/loadkq.h"

#ifdef _WIN32
#include <windows.h>
static void* open_library(const char* path) {
    return (void*)LoadLibraryA(path);
}
static void* find(void* library, const char* name) {
    return (void*)(intptr_t)GetProcAddress((HMODULE)library, name);
}
static double now_ms(void) {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart * 1000.0 / (double)frequency.QuadPart;
}
#else
#include <dlfcn.h>
#include <time.h>
static void* open_library(const char* path) {
    return dlopen(path, RTLD_NOW);
}
static void* find(void* library, const char* name) {
    return dlsym(library, name);
}
static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}
#endif

typedef unsigned char(LOADKQ_CALL* info_fn)(FileInfo*, const char*);
typedef unsigned char(LOADKQ_CALL* load_fn)(LoadSummary*, char*, const char*, double*);

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    void* library;
    info_fn info_call;
    load_fn load_call;
    FileInfo info;
    LoadSummary summary;
    static int32_t counts[32768];
    double *data, *times;
    char* names;
    size_t total = 0, i;
    int rounds, r, c;
    uint64_t sum = 0;

    if (argc != 4 || (rounds = atoi(argv[3])) < 1) {
        fprintf(stderr, "usage: load_rounds LIBRARY FILE ROUNDS\n");
        return 2;
    }
    library = open_library(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    info_call = (info_fn)find(library, "get_kq_info");
    load_call = (load_fn)find(library, "LoadAllChns_1D");
    if (info_call == NULL || load_call == NULL) return 1;
    memset(&info, 0, sizeof info);
    info.points = counts;
    if (!info_call(&info, argv[2])) return 1;
    for (c = 0; c < info.channel_count; ++c) total += (size_t)counts[c];
    data = malloc((total + 1) * sizeof *data);
    names = malloc((size_t)info.names_length + (size_t)info.channel_count + 1);
    times = malloc((size_t)rounds * sizeof *times);
    if (data == NULL || names == NULL || times == NULL) return 1;
    for (r = -1; r < rounds; ++r) {
        const double start = now_ms();
        if (!load_call(&summary, names, argv[2], data)) return 1;
        if (r >= 0) times[r] = now_ms() - start;
    }
    for (i = 0; i < total; ++i) {
        uint64_t bits;
        memcpy(&bits, &data[i], sizeof bits);
        sum = sum * 31u + bits;
    }
    qsort(times, (size_t)rounds, sizeof *times, by_value);
    printf("%.3f %.3f %016llx\n", times[0], times[rounds / 2], (unsigned long long)sum);
    return 0;
}
