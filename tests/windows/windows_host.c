/* A Windows host as the library's callers are written: loads LoadKq.dll with LoadLibraryA,
 * finds every export with GetProcAddress by its plain name, lays out the records byte by byte
 * where a 32-bit host does, and calls each export on the example file. It also puts a
 * recorder in place of USER32's MessageBoxExA in the DLL's import table, to see the default
 * presenter's boxes without a desktop. The kq_ extensions are called the same way. Exit
 * status 0 when every check holds. Given a second argument it loads the DLL by that full path,
 * from a folder of its own. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "message_box_import.h"

/* The records as a 32-bit host lays them out. */
#define IS_32_BIT (sizeof(void*) == 4)
/* Checks the DLL's exports against one another on a single example file. The first header query
   gives the channel count and the points per channel; these size the buffers and serve as the
   expected values for the loads that follow. Failed checks add up in one shared counter, and main
   returns early where later steps would need a missing export or a wrong size. A counting handler
   stays installed until the message box import has been replaced, so no real box can open and wait
   for a user. On 64-bit builds the first operand makes these layout assertions pass. */
_Static_assert(!IS_32_BIT || sizeof(FileInfo) == 44, "FileInfo is 44 bytes");
_Static_assert(!IS_32_BIT || offsetof(FileInfo, points) == 36, "FileInfo.points at 36");
_Static_assert(!IS_32_BIT || offsetof(FileInfo, trigger_point) == 40, "trigger_point at 40");
_Static_assert(!IS_32_BIT || sizeof(LoadResult) == 24, "LoadResult is 24 bytes");
_Static_assert(!IS_32_BIT || offsetof(LoadResult, dt) == 8, "LoadResult.dt at 8");
_Static_assert(!IS_32_BIT || offsetof(LoadResult, data) == 16, "LoadResult.data at 16");
_Static_assert(!IS_32_BIT || offsetof(LoadResult, points) == 20, "LoadResult.points at 20");
_Static_assert(!IS_32_BIT || sizeof(LoadSummary) == 16, "LoadSummary is 16 bytes");
_Static_assert(!IS_32_BIT || sizeof(FileSummary) == 12, "FileSummary is 12 bytes");
_Static_assert(!IS_32_BIT || offsetof(SampleStruct, values) == 16, "pointer at bytes 16-19");

static int failures = 0;

/* A failed check is reported and counted, and execution goes on. The condition is evaluated
   exactly once, so many checks carry the call they test and cannot be removed without losing its
   effects on the buffers. */
#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* Records are passed as void pointers here and below, so that plain byte arrays can stand in for
   the header's structs. */
typedef unsigned char(__cdecl* get_kq_info_fn)(void*, const char*);
typedef void(__cdecl* getKqInfo_fn)(void*, char*, const char*);
typedef void(__cdecl* getAllChnNames_fn)(char*, const char*);
typedef unsigned char(__cdecl* load_names_fn)(void*, const char*, const char*);
typedef unsigned char(__cdecl* load_all_fn)(void*, char*, const char*);
typedef unsigned char(__cdecl* load_1d_fn)(void*, char*, const char*, double*);
typedef unsigned char(__cdecl* load_ith_fn)(void*, int32_t, char*, const char*);
typedef unsigned char(__cdecl* load_some_fn)(void*, int32_t, int32_t, char*, const char*);
typedef double(__cdecl* square_root_fn)(double);
typedef double(__cdecl* struct_fields_fn)(void);
typedef double(__cdecl* struct_by_ref_fn)(void*);
typedef void(__cdecl* string_test_fn)(char*);
typedef void(__cdecl* test1_fn)(void);
typedef void(__cdecl* set_handler_fn)(kq_message_handler, void*);
typedef const char*(__cdecl* version_fn)(void);
typedef const char*(__cdecl* strerror_fn)(int32_t);
typedef int32_t(__cdecl* set_log_file_fn)(const char*);
typedef int32_t(__cdecl* file_info_fn)(kq_file_info*, int32_t*, size_t, char*, size_t, const char*,
                                       kq_error*);
typedef int32_t(__cdecl* kq_load_names_fn)(kq_load*, const char*, int32_t, const char*, kq_error*);
typedef int32_t(__cdecl* kq_load_all_fn)(kq_load*, int32_t, const char*, kq_error*);
typedef int32_t(__cdecl* kq_load_index_fn)(kq_load*, int32_t, int32_t, const char*, kq_error*);
typedef int32_t(__cdecl* kq_load_range_fn)(kq_load*, int32_t, int32_t, int32_t, const char*,
                                           kq_error*);
typedef int32_t(__cdecl* get_kernel_fn)(int32_t, double*, size_t);
typedef int32_t(__cdecl* apply_kernel_fn)(int32_t, const double*, double*, size_t, double);

static HMODULE library;

/* Returns NULL for a missing export after counting it, so the failure counter has to be tested
   before anything found here is called. */
static FARPROC find(const char* name) {
    FARPROC address = GetProcAddress(library, name);
    if (address == NULL) {
        fprintf(stderr, "export %s not found\n", name);
        ++failures;
    }
    return address;
}

/* Through void (*)(void), the type that any function pointer may be cast to and back. */
#define FIND(type, name) ((type)(void (*)(void))find(name))

/* Byte-level access to a record as a host without the header builds it. */
static int32_t int_at(const unsigned char* record, size_t offset) {
    int32_t value;
    /* Copying avoids a misaligned read, since a byte array need not be aligned for int32_t. */
    memcpy(&value, record + offset, sizeof value);
    return value;
}
static void pointer_at(unsigned char* record, size_t offset, const void* pointer) {
    /* Stores the pointer's own value, 4 or 8 bytes by platform, and not what it points at. */
    memcpy(record + offset, &pointer, sizeof pointer);
}

/* What the default presenter passed to MessageBoxExA. */
struct box_call {
    HWND owner;
    char text[512];
    char title[32];
    UINT style;
    WORD language;
};
static struct box_call calls[4];
static int call_count = 0;

static int WINAPI record_message_box(HWND owner, LPCSTR text, LPCSTR title, UINT style,
                                     WORD language) {
    if (call_count < 4) {
        struct box_call* call = &calls[call_count];
        call->owner = owner;
        /* The strings are copied so that main can compare them after the box call has returned;
           longer text is cut to fit. */
        snprintf(call->text, sizeof call->text, "%s", text);
        snprintf(call->title, sizeof call->title, "%s", title);
        call->style = style;
        call->language = language;
    }
    /* Counts calls beyond the four that are stored too, so surplus boxes still show up in the
       total. */
    ++call_count;
    return IDOK;
}

static int boxes = 0;

/* Counts messages of every kind, through the context pointer given at registration. Main expects
   the count to stay zero until the handler is removed. */
static void count_box(int kind, const char* title, const char* text, void* context) {
    (void)kind;
    (void)title;
    (void)text;
    ++*(int*)context;
}

/* The kq_ extensions on the same file: sizes, then the four loads against what the fifteen
 * exports delivered (data: every channel, as LoadAllChns gives them; all_names: their list). */
static void check_extensions(const char* path, int32_t channels, size_t total,
                             const int32_t* counts, const double* data, const char* all_names) {
    strerror_fn strerror_p = FIND(strerror_fn, "kq_strerror");
    set_log_file_fn set_log_file = FIND(set_log_file_fn, "kq_set_log_file");
    file_info_fn file_info = FIND(file_info_fn, "kq_get_file_info");
    kq_load_names_fn load_names = FIND(kq_load_names_fn, "kq_load_names");
    kq_load_all_fn load_all = FIND(kq_load_all_fn, "kq_load_all");
    kq_load_index_fn load_index = FIND(kq_load_index_fn, "kq_load_index");
    kq_load_range_fn load_range = FIND(kq_load_range_fn, "kq_load_range");
    get_kernel_fn get_kernel = FIND(get_kernel_fn, "kq_get_kernel");
    apply_kernel_fn apply_kernel = FIND(apply_kernel_fn, "kq_apply_kernel");
    static kq_error error;
    kq_file_info info;
    kq_load load;
    static int32_t points[64];
    static char names[4096];
    double* values;
    double taps[KQ_KERNEL_TAPS], sum = 0.0, in[20], out[20];
    int i;
    /* Covers exports not found just above as well as earlier failed checks, which would leave NULL
       pointers or doubtful reference data. */
    if (failures != 0) return;

    CHECK(strcmp(strerror_p(KQ_E_TOO_SMALL), strerror_p(KQ_OK)) != 0);
    /* The log file setting belongs to the library and outlasts this function, so the last line
       here sets the default name again. */
    CHECK(set_log_file(NULL) == KQ_OK);

    memset(&info, 0, sizeof info);
    CHECK(file_info(&info, points, 64, names, sizeof names, path, &error) == KQ_OK);
    CHECK(info.channel_count == channels && info.total_points == total);
    /* names_needed includes the terminator: a list "a,b" needs 4. */
    CHECK(strcmp(names, all_names) == 0 && info.names_needed == strlen(all_names) + 1);
    CHECK(memcmp(points, counts, (size_t)channels * sizeof *points) == 0);

    values = malloc(total * sizeof *values);
    if (values == NULL) {
        ++failures;
        return;
    }
    memset(&load, 0, sizeof load);
    /* The zeroed record offers no capacity, so this call works as a size query: it fails with
       KQ_E_TOO_SMALL but still reports how many values are needed. */
    CHECK(load_all(&load, 0, path, &error) == KQ_E_TOO_SMALL && load.data_needed == total);
    load.data = values;
    load.data_capacity = total;
    load.points = points;
    load.points_capacity = 64;
    load.names = names;
    load.names_capacity = sizeof names;
    CHECK(load_all(&load, 0, path, &error) == KQ_OK && load.channel_count == channels);
    CHECK(memcmp(values, data, total * sizeof *values) == 0);
    /* Indexes start at zero, so index 1 is the second channel. With counts of 100 and 50, its
       samples are compared with elements 100 to 149 of data. */
    CHECK(load_index(&load, 1, 0, path, &error) == KQ_OK && load.channel_count == 1);
    CHECK(memcmp(values, data + counts[0], (size_t)counts[1] * sizeof *values) == 0);
    /* Both ends of the range are included: 0 and 1 give two channels, lying one after the other in
       the buffer. */
    CHECK(load_range(&load, 0, 1, 0, path, &error) == KQ_OK && load.channel_count == 2);
    CHECK(memcmp(values, data, (size_t)(counts[0] + counts[1]) * sizeof *values) == 0);
    /* The channel count is one past the last valid index, the smallest value that must be refused. */
    CHECK(load_index(&load, channels, 0, path, &error) == KQ_E_INDEX_RANGE);
    CHECK(error.code == KQ_E_INDEX_RANGE && strstr(error.message, "out of range") != NULL);
    /* A name that matches nothing is no error here: the call succeeds with zero channels and
       counts the name as unmatched. */
    CHECK(load_names(&load, "no such channel", 0, path, &error) == KQ_OK);
    CHECK(load.unmatched_count == 1 && load.channel_count == 0);
    free(values);

    CHECK(get_kernel(KQ_KERNEL_SMOOTH, taps, KQ_KERNEL_TAPS) == KQ_OK);
    /* Smoothing weights must add up to one for a constant signal to keep its level; the tolerance
       allows for rounding. */
    for (i = 0; i < KQ_KERNEL_TAPS; ++i) sum += taps[i];
    CHECK(sum > 0.999999 && sum < 1.000001);
    /* The derivative of a constant is zero. It is checked at the first sample, where the kernel
       reaches past the edge, and in the middle. */
    for (i = 0; i < 20; ++i) in[i] = 4.0;
    CHECK(apply_kernel(KQ_KERNEL_FIRST_DERIVATIVE, in, out, 20, 0.5) == KQ_OK);
    CHECK(out[0] > -1e-12 && out[0] < 1e-12 && out[10] > -1e-12 && out[10] < 1e-12);
    CHECK(set_log_file(KQ_DEFAULT_LOG_FILE) == KQ_OK);
}

int main(int argc, char** argv) {
    const char* path;
    get_kq_info_fn get_kq_info_p;
    getKqInfo_fn getKqInfo_p;
    getAllChnNames_fn getAllChnNames_p;
    load_names_fn by_names, by_names_time;
    load_all_fn all, all_time;
    load_1d_fn all_1d;
    load_ith_fn ith;
    load_some_fn some;
    square_root_fn square_root;
    struct_fields_fn struct_fields;
    struct_by_ref_fn struct_by_ref;
    string_test_fn string_test_p;
    test1_fn test1_p;
    set_handler_fn set_handler;
    version_fn version;
    const char* library_path;

    unsigned char info[sizeof(FileInfo)], summary[sizeof(FileSummary)];
    unsigned char result[sizeof(LoadResult)], flat[sizeof(LoadSummary)];
    unsigned char record[sizeof(SampleStruct)];
    size_t points_at = offsetof(FileInfo, points), data_at = offsetof(LoadResult, data);
    size_t result_points_at = offsetof(LoadResult, points);
    size_t record_values_at = offsetof(SampleStruct, values);
    /* get_kq_info is given no capacity and writes through the pointer before the channel count can
       be checked, so the array is generous. Being static keeps its 128 KiB off the stack. */
    static int32_t counts[32768];
    int32_t delivered[64];
    double *data, *flat_data;
    char names[4096], all_names[4096], first[4096], text[20];
    double six[6];
    int32_t channels, i;
    size_t total = 0;

    /* windows_host FILE [DLL]: DLL is LoadKq.dll by its full path, from another folder. */
    if (argc != 2 && argc != 3) return 2;
    path = argv[1];
    library_path = argc == 3 ? argv[2] : "LoadKq.dll";
    /* Where a 32-bit host expects the pointers, whatever the header says. */
    if (IS_32_BIT) {
        points_at = 36;
        data_at = 16;
        result_points_at = 20;
        record_values_at = 16;
    }

    library = LoadLibraryA(library_path);
    if (library == NULL) {
        fprintf(stderr, "LoadLibraryA(%s) failed: %lu\n", library_path, GetLastError());
        return 1;
    }
    get_kq_info_p = FIND(get_kq_info_fn, "get_kq_info");
    getKqInfo_p = FIND(getKqInfo_fn, "getKqInfo");
    getAllChnNames_p = FIND(getAllChnNames_fn, "getAllChnNames");
    by_names = FIND(load_names_fn, "LoadChnsByNames");
    by_names_time = FIND(load_names_fn, "LoadChnsByNamesPlusTimeChn");
    all = FIND(load_all_fn, "LoadAllChns");
    all_time = FIND(load_all_fn, "LoadAllChnsPlusTimeChan");
    all_1d = FIND(load_1d_fn, "LoadAllChns_1D");
    ith = FIND(load_ith_fn, "LoadIthChns");
    some = FIND(load_some_fn, "LoadSomeChns");
    square_root = FIND(square_root_fn, "Ex22cSquareRoot");
    struct_fields = FIND(struct_fields_fn, "addStructFields");
    struct_by_ref = FIND(struct_by_ref_fn, "addStructByRef");
    string_test_p = FIND(string_test_fn, "string_test");
    test1_p = FIND(test1_fn, "test1");
    set_handler = FIND(set_handler_fn, "kq_set_message_handler");
    version = FIND(version_fn, "kq_version");
    /* Nothing has been called through the pointers yet; past this point each one is known to be
       non-NULL. */
    if (failures != 0) return 1;

    /* Installed before the first file call, because the default presenter would still reach the
       real MessageBoxExA. */
    set_handler(count_box, &boxes);
    CHECK(strlen(version()) >= 5);

    memset(info, 0, sizeof info);
    pointer_at(info, points_at, counts);
    CHECK(get_kq_info_p(info, path) == 1);
    channels = int_at(info, 0);
    /* The upper bound matches the 64 entries of the points array that check_extensions offers. */
    CHECK(channels >= 11 && channels <= 64);
    /* These values belong to the example file, so the host passes with no file that differs in
       them. */
    CHECK(int_at(info, 12) == 2006 && int_at(info, 16) == 6 && int_at(info, 20) == 12);
    CHECK(int_at(info, 24) == 14 && int_at(info, 28) == 5 && int_at(info, 32) == 9);
    /* The loads below take no buffer sizes, so wrong counts must not reach the allocations. */
    if (failures != 0) return 1;
    /* Channels lie end to end in the load buffers, so counts of 100, 50 and 30 give a total of
       180. */
    for (i = 0; i < channels; ++i) total += (size_t)counts[i];

    getKqInfo_p(summary, names, path);
    CHECK(int_at(summary, 0) == channels);
    CHECK(int_at(summary, 4) == int_at(info, 4));
    CHECK(int_at(summary, 8) == counts[0]);
    getAllChnNames_p(all_names, path);
    CHECK(strcmp(names, all_names) == 0);

    /* The additional values leave room for the time channel, which LoadAllChnsPlusTimeChan
       delivers besides the file's own. */
    data = malloc((total + (size_t)int_at(info, 8)) * sizeof *data);
    flat_data = malloc((total + (size_t)int_at(info, 8)) * sizeof *data);
    if (data == NULL || flat_data == NULL) return 1;
    memset(result, 0, sizeof result);
    pointer_at(result, data_at, data);
    pointer_at(result, result_points_at, delivered);
    CHECK(all_time(result, names, path) == 1);
    CHECK(int_at(result, 0) == channels + 1);
    CHECK(delivered[0] == counts[0]);
    /* Runs after the load with the time channel and overwrites its output. From here on data holds
       just the file's channels and is the reference for the later comparisons. */
    CHECK(all(result, names, path) == 1);
    CHECK(int_at(result, 0) == channels);
    CHECK(strcmp(names, all_names) == 0);
    /* The flat record has no pointer fields, so the sample buffer goes in as an argument of its
       own. */
    CHECK(all_1d(flat, names, path, flat_data) == 1);
    CHECK(int_at(flat, 0) == channels);
    CHECK(memcmp(flat + 8, result + 8, sizeof(double)) == 0); /* the same dt */
    CHECK(memcmp(data, flat_data, total * sizeof *data) == 0);

    /* Later loads write to flat_data, which keeps the reference in data intact. */
    pointer_at(result, data_at, flat_data);
    CHECK(ith(result, channels - 1, first, path) == 1);
    CHECK(delivered[0] == counts[channels - 1]);
    /* The last channel ends at total. With counts of 100, 50 and 30 it starts at 180 - 30 = 150. */
    CHECK(memcmp(flat_data, data + total - (size_t)counts[channels - 1],
                 (size_t)counts[channels - 1] * sizeof *data) == 0);
    /* The arguments are the first and last index, both included, so the samples start right after
       channel 0 and cover two channels. */
    CHECK(some(result, 1, 2, names, path) == 1);
    CHECK(int_at(result, 0) == 2);
    CHECK(memcmp(flat_data, data + counts[0], (size_t)(counts[1] + counts[2]) * sizeof *data) == 0);

    /* The list is separated by commas; cutting at the first one leaves the first channel's name
       alone. */
    strcpy(first, all_names);
    if (strchr(first, ',') != NULL) *strchr(first, ',') = '\0';
    CHECK(by_names(result, first, path) == 1);
    CHECK(int_at(result, 0) == 1 && delivered[0] == counts[0]);
    CHECK(by_names_time(result, first, path) == 1);
    CHECK(int_at(result, 0) == 2);

    CHECK(square_root(1.5) == 30.0);
    CHECK(struct_fields() == 1.1);
    /* The filler shows that the result does not depend on a cleared record. Only the pointer is
       valid, and the six values are written through it. */
    memset(record, 0xA5, sizeof record);
    pointer_at(record, record_values_at, six);
    CHECK(struct_by_ref(record) == 2.2);
    CHECK(six[0] == 1.1 && six[1] == 3.3 && six[5] == 6.6);
    string_test_p(text);
    /* The text takes 14 bytes with its terminator, within the 20 of the buffer. */
    CHECK(strcmp(text, "Vckjhgkjgkjhg") == 0);
    test1_p();
    CHECK(boxes == 0);
    /* Needs data as the full load left it, so it comes before the buffers are freed. */
    check_extensions(path, channels, total, counts, data, all_names);
    /* The extensions report their failures through return codes and the error record, so even the
       refused calls above raise no message. */
    CHECK(boxes == 0);

    /* The default presenter: one error box and one notice box, as MessageBoxExA sees them. */
    CHECK(replace_message_box(library, record_message_box));
    set_handler(NULL, NULL);
    CHECK(get_kq_info_p(info, "no such file.kq3") == 0);
    /* An unknown channel name still returns 1 here and is reported by a notice, whereas an
       unreadable file returns 0 with an error. */
    CHECK(by_names(result, "no such channel", path) == 1);
    CHECK(call_count == 2);
    CHECK(calls[0].owner == NULL && calls[0].language == 0);
    CHECK(strcmp(calls[0].title, "Error") == 0 && calls[0].style == (MB_OK | MB_ICONERROR));
    CHECK(calls[0].style == 0x10);
    CHECK(strcmp(calls[0].text, "Failed to read file no such file.kq3 header !\n") == 0);
    CHECK(calls[1].owner == NULL && calls[1].language == 0);
    CHECK(strcmp(calls[1].title, "Notice") == 0 && calls[1].style == 0x30);
    CHECK(strcmp(calls[1].text, "Failed to find Channel no such channel !") == 0);

    free(data);
    free(flat_data);
    /* The function pointers found above are invalid once the library is unloaded, so no export may
       be called after this. */
    FreeLibrary(library);
    if (failures == 0) printf("windows host: all exports answered\n");
    return failures == 0 ? 0 : 1;
}
