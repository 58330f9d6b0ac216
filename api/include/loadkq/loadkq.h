/* LoadKq: pull measurement channels out of .kq3 channel data files with plain C calls.
 *
 * Every call names its file by path, reads it afresh and returns; nothing is held between
 * calls. Buffers are passed without a size: size them from the counts that get_kq_info
 * reports. Truth values are one byte: 1 for success, 0 for failure. Failures are reported to
 * the person at the screen (the log file "recod.log" and the error box, see loadkq_ext.h),
 * not to the calling program. */
#ifndef LOADKQ_H
#define LOADKQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the exports are plain functions to their callers, not dllimport: the import
 * library's stubs reach LoadKq.dll, and a program may link the library's code in instead. */
#if defined(_WIN32)
#define LOADKQ_CALL __cdecl
#if defined(LOADKQ_BUILDING)
#define LOADKQ_API __declspec(dllexport)
#else
#define LOADKQ_API
#endif
#else
#define LOADKQ_CALL
#define LOADKQ_API __attribute__((visibility("default")))
#endif

/* FileInfo has its eleven fields with nothing between them, also on 64-bit targets where the
 * pointer would otherwise be padded to an 8-byte boundary. */
#pragma pack(push, 4)
typedef struct FileInfo {
    int32_t channel_count; /* number of channels in the file */
    int32_t names_length;  /* sum of the lengths of all channel names */
    int32_t max_points;    /* largest point count over all channels */
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t *points;       /* caller's array: one point count per channel, in table order */
    int32_t trigger_point; /* 1-based sample number at which time is zero */
} FileInfo;
#pragma pack(pop)

typedef struct FileSummary {
    int32_t channel_count;
    int32_t names_length;
    int32_t first_points; /* point count of the first channel of the table */
} FileSummary;

typedef struct LoadResult {
    int32_t channel_count; /* channels delivered into data, the time channel included */
    int32_t max_points;    /* largest point count of the file; the time channel's length */
    double dt;             /* the file's sample interval */
    double *data;          /* caller's sample buffer */
    int32_t *points;       /* caller's array: one point count per delivered channel */
} LoadResult;

typedef struct LoadSummary {
    int32_t channel_count;
    int32_t max_points;
    double dt;
} LoadSummary;

/* Record of addStructByRef: only the pointer after the first 16 bytes is used. */
typedef struct SampleStruct {
    unsigned char caller_bytes[16];
    double *values; /* at least six values */
} SampleStruct;

/* Information. The names buffer needs names_length + channel_count bytes (at least 1). */
LOADKQ_API unsigned char LOADKQ_CALL get_kq_info(FileInfo *info, const char *path);
LOADKQ_API void LOADKQ_CALL getKqInfo(FileSummary *summary, char *names_out, const char *path);
LOADKQ_API void LOADKQ_CALL getAllChnNames(char *names_out, const char *path);

/* Loading. data needs room for the delivered channels' point counts added up, plus
 * max_points for a time channel. */
LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNames(LoadResult *result, const char *names,
                                                     const char *path);
LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNamesPlusTimeChn(LoadResult *result,
                                                                const char *names,
                                                                const char *path);
LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns(LoadResult *result, char *names_out,
                                                 const char *path);
LOADKQ_API unsigned char LOADKQ_CALL LoadAllChnsPlusTimeChan(LoadResult *result, char *names_out,
                                                             const char *path);
LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns_1D(LoadSummary *summary, char *names_out,
                                                    const char *path, double *data);
LOADKQ_API unsigned char LOADKQ_CALL LoadIthChns(LoadResult *result, int32_t index,
                                                 char *name_out, const char *path);
LOADKQ_API unsigned char LOADKQ_CALL LoadSomeChns(LoadResult *result, int32_t first, int32_t last,
                                                  char *names_out, const char *path);

/* Samples for trying out a host's calling mechanism, and a self-test. */
LOADKQ_API double LOADKQ_CALL Ex22cSquareRoot(double x);
LOADKQ_API double LOADKQ_CALL addStructFields(void);
LOADKQ_API double LOADKQ_CALL addStructByRef(SampleStruct *record);
LOADKQ_API void LOADKQ_CALL string_test(char *buffer);
LOADKQ_API void LOADKQ_CALL test1(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LOADKQ_H */
