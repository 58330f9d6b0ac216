/* A small host program: loads libLoadKq.so at run time, as an instrument program or a
 * scripting language would, and prints what the information entry points report. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "loadkq/loadkq.h"

typedef unsigned char (*get_kq_info_fn)(FileInfo*, const char*);
typedef void (*get_all_names_fn)(char*, const char*);

int main(int argc, char** argv) {
    const char* library = argc > 2 ? argv[2] : "libLoadKq.so";
    void* handle;
    get_kq_info_fn get_info;
    get_all_names_fn get_names;
    FileInfo info;
    int32_t* points;
    char* names;
    int32_t i;

    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE.kq3 [LIBRARY]\n", argv[0]);
        return 2;
    }
    handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    /* The usual POSIX idiom for turning a data pointer into a function pointer. */
    *(void**)&get_info = dlsym(handle, "get_kq_info");
    *(void**)&get_names = dlsym(handle, "getAllChnNames");
    if (get_info == NULL || get_names == NULL) {
        fprintf(stderr, "%s lacks the information entry points\n", library);
        return 1;
    }

    /* The library never reports more than 32767 channels. */
    points = calloc(32768, sizeof *points);
    info.points = points;
    if (points == NULL || !get_info(&info, argv[1])) {
        free(points);
        return 1;
    }
    printf("file:          %s\n", argv[1]);
    printf("recorded:      %04d-%02d-%02d %02d:%02d:%02d\n", (int)info.year, (int)info.month,
           (int)info.day, (int)info.hour, (int)info.minute, (int)info.second);
    printf("trigger point: %d\n", (int)info.trigger_point);
    printf("channels:      %d (longest %d points)\n", (int)info.channel_count,
           (int)info.max_points);

    names = malloc((size_t)info.names_length + (size_t)info.channel_count + 1);
    if (names != NULL) {
        get_names(names, argv[1]);
        printf("names:         %s\n", names);
    }
    for (i = 0; i < info.channel_count; ++i) {
        printf("  %3d  %8d points\n", (int)i, (int)points[i]);
    }
    free(names);
    free(points);
    dlclose(handle);
    return 0;
}
