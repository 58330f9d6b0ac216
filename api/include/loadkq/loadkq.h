/* LoadKq: pull measurement channels out of .kq3 channel data files with plain C calls.
 *
 * The calls of this header, in the order a host usually makes them:
 *
 *   get_kq_info      counts, per-channel point counts, recording date and time
 *   getKqInfo        counts and the comma-separated name list
 *   getAllChnNames   the name list alone
 *   LoadChnsByNames, LoadChnsByNamesPlusTimeChn, LoadAllChns, LoadAllChnsPlusTimeChan,
 *   LoadAllChns_1D, LoadIthChns, LoadSomeChns
 *                    samples of chosen channels into the caller's buffer
 *   Ex22cSquareRoot, addStructFields, addStructByRef, string_test, test1
 *                    samples for trying out a host's calling mechanism, and a self-test
 *
 * Rules common to every call:
 *  - Every call names its file by path (8-bit text in the system's code page, ended by a zero
 *    byte), reads the file's header and channel table afresh, does its work and returns.
 *    Nothing is held for the caller between calls and no handle crosses the boundary.
 *  - The caller owns every record and buffer it passes; the library writes into them only
 *    during the call and never frees them.
 *  - Buffers are passed WITHOUT A SIZE. The caller sizes them from the counts that get_kq_info
 *    reports, as each call below says, and must keep within them: a file replaced by a larger
 *    one between the information call and the load makes the load write past buffers sized
 *    for the old file. Hosts written today should use the sized calls of loadkq_ext.h
 *    (kq_get_file_info, kq_load_*), which take capacities and never write past them.
 *  - Truth values are one byte: 1 for success, 0 for failure.
 *  - Failures are reported to the person at the screen, not to the calling program: the
 *    message is appended as one line to the log file ("recod.log" in the current directory,
 *    see kq_set_log_file) and shown in an error box (kq_set_message_handler). A requested
 *    channel name that matches nothing is not a failure: it shows a notice box and the call
 *    goes on. A failing call writes no names and none of the counts in its record; what it
 *    leaves in the sample buffer is stated per call.
 *  - Counts and indices are 32-bit signed; channel indices count from 0 in table order. A file
 *    has at most 32767 channels. Samples and dt are 64-bit IEEE values.
 *  - A name list is the names joined with single commas, no spaces, ended by a zero byte:
 *    "A,B,C"; an empty name still takes its place ("A,,C"); a name holding a comma cannot be
 *    told from two names. For n names of total length L it needs L + n bytes (L + 1 when
 *    n is 0).
 *  - Running out of memory fails the call with "Out of memory while reading file %s !".
 *  - Each call works on state of its own and takes no library-wide lock: calls on several
 *    threads, also on the same file, run side by side. A call made from a message handler,
 *    on the thread whose box it shows, returns normally.
 *
 * Record layouts: every record has the natural C layout of its fields on the target, with no
 * packing. On 32-bit targets FileInfo is 44 bytes (points at 36), LoadResult 24 (dt at 8,
 * data at 16, points at 20), LoadSummary 16, FileSummary 12. On 64-bit targets the pointers
 * are 8 bytes and aligned to 8: FileInfo is 56 bytes (points at 40, trigger_point at 48),
 * LoadResult 32 (data at 16, points at 24). */
#ifndef LOADKQ_H
#define LOADKQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the exports are plain functions to their callers, not dllimport: the import
 * library's stubs reach LoadKq.dll, and a program may link the library's code in instead.
 * Each marker is defined only where the includer has not defined it already, so that a
 * binding generator that reads these headers (after `cc -E -P -DLOADKQ_API= -DLOADKQ_CALL=`,
 * as cffi's cdef needs) sees plain C declarations. */
#if defined(_WIN32)
#ifndef LOADKQ_CALL
#define LOADKQ_CALL __cdecl
#endif
#ifndef LOADKQ_API
#if defined(LOADKQ_BUILDING)
#define LOADKQ_API __declspec(dllexport)
#else
#define LOADKQ_API
#endif
#endif
#else
#ifndef LOADKQ_CALL
#define LOADKQ_CALL
#endif
#ifndef LOADKQ_API
#define LOADKQ_API __attribute__((visibility("default")))
#endif
#endif

/* Filled by get_kq_info. */
typedef struct FileInfo {
    int32_t channel_count; /* number of channels in the file */
    int32_t names_length;  /* sum of the lengths of all channel names */
    int32_t max_points;    /* largest point count over all channels; 0 with no channels */
    int32_t year;          /* the date text is read as MM-DD-YYYY and the time text as */
    int32_t month;         /* HH:MM:SS: year from the last four characters, month from the */
    int32_t day;           /* first two, day from those at 3 and 4, hour, minute and second */
    int32_t hour;          /* from characters 0-1, 3-4 and 6-7; each piece is a decimal */
    int32_t minute;        /* number as atoi reads it (no digits, or a piece past the end */
    int32_t second;        /* of the text: 0) */
    int32_t *points;       /* caller's array: one point count per channel, in table order */
    int32_t trigger_point; /* 1-based sample number at which time is zero */
} FileInfo;

/* Filled by getKqInfo. */
typedef struct FileSummary {
    int32_t channel_count;
    int32_t names_length; /* sum of the lengths of all channel names */
    int32_t first_points; /* point count of the first channel of the table */
} FileSummary;

/* Of the loads: data and points are read, the three counts written. */
typedef struct LoadResult {
    int32_t channel_count; /* channels delivered into data, the time channel included */
    int32_t max_points;    /* largest point count of the file; the time channel's length */
    double dt;             /* the file's sample interval: channel 0's dt; 0 with no channels */
    double *data;          /* caller's sample buffer */
    int32_t *points;       /* caller's array: one point count per delivered channel */
} LoadResult;

/* The first three fields of LoadResult alone: the record of LoadAllChns_1D. */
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

/* Null pointers: a call given a null record or buffer where it needs one (a result or
 * summary record, the points array of get_kq_info and of the loads that fill points, a
 * names or name buffer, the data buffer of a load that writes values into it, the record
 * of addStructByRef and its values, the buffer of string_test) fails, as any failure does,
 * with the log line and error box "CALL: no WHAT was given (a null pointer) !", e.g.
 * "LoadAllChns: no names buffer was given (a null pointer) !", and writes nothing. Where
 * null has a meaning it keeps it: a null name list is "", and a data buffer may be null for
 * a load that writes no value into it. The void calls return as after any failure. */

/* ---- Information ------------------------------------------------------------------------ */

/* Fills *info from the file at path, in this order: info->points[i] with the point count of
 * channel i for every channel in table order, then channel_count, max_points, names_length,
 * the date, trigger_point and the time. info->points is read and must point to room for
 * channel_count entries (32767 is enough for any file); with no channels it is not used.
 * Returns 1; 0 when the file's header or channel table cannot be read ("Failed to read file
 * %s header !" or "Failed to read file %s channels' info !"), *info then untouched.
 * A file without channels gives channel_count 0, names_length 0, max_points 0. */
LOADKQ_API unsigned char LOADKQ_CALL get_kq_info(FileInfo *info, const char *path);

/* Fills *summary (channel_count, names_length, first_points: the point count of channel 0, 0
 * with no channels) and copies the name list "A,B,C" with its terminator into names_out,
 * which needs names_length + channel_count bytes, at least 1.
 * When the file cannot be read, *summary is untouched and names_out gets "" (1 byte). */
LOADKQ_API void LOADKQ_CALL getKqInfo(FileSummary *summary, char *names_out, const char *path);

/* Copies the name list with its terminator into names_out (room as for getKqInfo); "" when
 * the file cannot be read or has no channels. */
LOADKQ_API void LOADKQ_CALL getAllChnNames(char *names_out, const char *path);

/* ---- Loading ------------------------------------------------------------------------------
 *
 * Every load writes the delivered channels into result->data one after another, in delivery
 * order, each with exactly its own point count (not padded to max_points). A time channel,
 * where there is one, follows the last channel with max_points values: value i is
 * (i + 1 - trigger_point) * dt. data needs room for the delivered channels' point counts
 * added up (a channel delivered twice counted twice), plus max_points for a time channel.
 *
 * On success the record gets channel_count (delivered channels, the time channel counted),
 * max_points (largest point count of the whole file) and dt (channel 0's), and names are
 * copied where the call hands names back. Returns 1.
 *
 * On failure the call returns 0 and writes none of channel_count, max_points, dt or names:
 *  - The file cannot be read: nothing at all is written.
 *  - The samples of a channel cannot be read ("Failed to load %dth channel '%s' data !", the
 *    channel's index in the table): the channels delivered before it are in data; where the
 *    call fills points, their counts and the failing channel's count are written too. The
 *    failing channel's span holds unspecified values; nothing after it is read or written.
 * A channel whose point count is negative (a damaged table) is not a failure: its count is
 * written to points as it stands, "Selected start point =0, is bigger than
 * max-channel-points=%ld" is reported, it takes no room in data, and the call goes on. */

/* The channels that names lists, in the list's order. The list is cut at every comma and
 * each piece trimmed of white space at both ends; pieces are matched exactly (case and all)
 * against the stored names, the first channel of a name winning. A name listed twice is
 * delivered twice. A piece that matches nothing shows the notice "Failed to find Channel %s !"
 * and is skipped; the call succeeds even when nothing matched (channel_count 0). null names
 * is taken as "". result->points gets one count per delivered channel (room: the number of
 * pieces in the list). */
LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNames(LoadResult *result, const char *names,
                                                     const char *path);

/* As LoadChnsByNames, then the time channel after the delivered channels; channel_count is
 * the delivered channels + 1. With nothing matched only the time channel is written, at the
 * start of data. result->points gets one entry per delivered channel (channel_count - 1
 * entries): no count is written for the time channel, whose length is max_points. */
LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNamesPlusTimeChn(LoadResult *result,
                                                                const char *names,
                                                                const char *path);

/* Every channel in table order; result->points gets channel_count entries; names_out gets
 * the name list (room as for getKqInfo). A file without channels succeeds with
 * channel_count 0 and names "". */
LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns(LoadResult *result, char *names_out,
                                                 const char *path);

/* As LoadAllChns, then the time channel; channel_count is the file's channels + 1.
 * result->points gets one entry per channel of the file (channel_count - 1 entries): no count
 * is written for the time channel, whose length is max_points. */
LOADKQ_API unsigned char LOADKQ_CALL LoadAllChnsPlusTimeChan(LoadResult *result, char *names_out,
                                                             const char *path);

/* Every channel in table order into data (a separate argument; no points are written),
 * *summary and the name list as LoadAllChns. */
LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns_1D(LoadSummary *summary, char *names_out,
                                                    const char *path, double *data);

/* The one channel at index: its samples at the start of data, its count in points[0], its
 * name in name_out (room: the name's length + 1; a stored name has at most 48 bytes, so 49
 * always do); channel_count 1.
 * An index outside 0 .. channel_count - 1 fails with "Channel index %d is out of range for
 * file %s (%d channels) !" and writes nothing. A failed read leaves points[0] written and
 * no name. */
LOADKQ_API unsigned char LOADKQ_CALL LoadIthChns(LoadResult *result, int32_t index,
                                                 char *name_out, const char *path);

/* The channels first to last inclusive, in table order, and their names in names_out (room:
 * their name lengths added up, + one byte per channel). result->points is NOT used.
 * first > last, whatever the two numbers, delivers nothing: it succeeds with channel_count 0
 * and names "". Otherwise both must lie inside the table, else the call fails with the
 * out-of-range message of LoadIthChns for the first that does not, and writes nothing. */
LOADKQ_API unsigned char LOADKQ_CALL LoadSomeChns(LoadResult *result, int32_t first, int32_t last,
                                                  char *names_out, const char *path);

/* ---- Samples and self-test ---------------------------------------------------------------- */

/* Returns x * 20 (the name is historical). */
LOADKQ_API double LOADKQ_CALL Ex22cSquareRoot(double x);
/* Returns 1.1. */
LOADKQ_API double LOADKQ_CALL addStructFields(void);
/* Writes the 3 x 2 matrix [[1.1, 2.2], [3.3, 4.4], [5.5, 6.6]] column by column into the six
 * values at record->values (1.1, 3.3, 5.5, 2.2, 4.4, 6.6) and returns 2.2. When its scratch
 * memory cannot be had, prints "Error allocating an array in Make_float_image()." to
 * standard error, writes nothing and returns 2.2. */
LOADKQ_API double LOADKQ_CALL addStructByRef(SampleStruct *record);
/* Copies "Vckjhgkjgkjhg" and its terminator (14 bytes) into buffer. */
LOADKQ_API void LOADKQ_CALL string_test(char *buffer);
/* Loads channels 1 to 10 (or as many of them as there are) of example.kq3 in the library's own
 * folder, where it ships (a build may name another file, LOADKQ_SELFTEST_FILE: a name is taken
 * in that folder, an absolute path as it is), with get_kq_info and LoadSomeChns; failures are
 * reported as those calls report them. */
LOADKQ_API void LOADKQ_CALL test1(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LOADKQ_H */
