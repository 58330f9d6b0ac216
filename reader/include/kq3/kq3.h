/* libkq3's C interface beside the three reader calls: error codes, the description of a
 * file, a full check of a file, and the file-format constants a host may need. Valid C99;
 * every call and type here is exported from libkq3 and stays binary-compatible within a
 * major version. The writer is declared in kq3/kq3_writer_c.h, the reader calls in
 * kq3/kq3_reader.h.
 *
 * Conventions:
 * - Every call returns a kq3_error: 0 (KQ3_OK) on success, one of the KQ3_ERR_* values on
 *   failure. The numbers are stable: a value once given keeps its meaning, new ones are
 *   only ever added. kq3_strerror turns a code into a short English text.
 * - A call that can fail on a file fills a caller-owned kq3_defect with the first thing
 *   found wrong (see there). The defect pointer may always be NULL.
 * - No call keeps state between calls, no call holds a lock, and every call may run on
 *   several threads at once (on the same file or on different ones).
 * - Texts are 8-bit bytes ended by a zero byte; no encoding is implied. */
#ifndef KQ3_H
#define KQ3_H

#include <stddef.h>
#include <stdint.h>

#include "kq3/kq3_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ---------------------------------------------------------------------- */

typedef int32_t kq3_error;

#define KQ3_OK 0
/* The file could not be opened: missing, not permitted, a directory... kq3_defect's
 * system_error holds the errno value and its message the system's reason. */
#define KQ3_ERR_OPEN 1
/* The file does not start with the .kq3 magic: it is some other kind of file. */
#define KQ3_ERR_NOT_KQ3 2
/* A .kq3 file of a format version this library does not read. */
#define KQ3_ERR_VERSION 3
/* The header is damaged: cut short, an entry size other than 128, a date or time with no
 * terminator, a channel count outside 0..32767; for kq3_check also a date, time or trigger
 * point that the writer would refuse, or a header checksum that does not match. */
#define KQ3_ERR_HEADER 4
/* The channel table is damaged: outside the file, or an entry with a bad field; for
 * kq3_check also a dt or scale that the writer would refuse. */
#define KQ3_ERR_TABLE 5
/* A channel's samples lie (partly) past the end of the file. */
#define KQ3_ERR_DATA_PAST_END 6
/* Reading failed after the file was opened (an I/O error, or the file shrank). */
#define KQ3_ERR_READ 7
/* The call's arguments are unusable: a null pointer where one is needed, or values the
 * writer refuses (kq3_write_file's error text says which). */
#define KQ3_ERR_ARGUMENT 8
/* Memory ran out. */
#define KQ3_ERR_MEMORY 9
/* The writer could not create, write, flush or rename its file; the error text carries the
 * system's reason. */
#define KQ3_ERR_WRITE 10
/* A checksum does not match the bytes it covers: the file was damaged after it was written.
 * kq3_defect names the section ("table" with the channel for a table entry, "header", or
 * "data" with the channel for a channel's samples). */
#define KQ3_ERR_CHECKSUM 11
/* Anything else that went wrong inside the library. */
#define KQ3_ERR_INTERNAL 12

/* A short English text for code, e.g. "not a .kq3 file"; "unknown error" for a value that
 * is not a kq3_error. The text is static: never free it. */
KQ3_API const char* KQ3_CALL kq3_strerror(kq3_error code);

/* ---- Format constants ----------------------------------------------------------------- */

/* Stored types of samples, the values of kq3_channel_info.stored_type. */
#define KQ3_STORED_FLOAT64 1
#define KQ3_STORED_FLOAT32 2
#define KQ3_STORED_INT32 3
#define KQ3_STORED_INT16 4

/* Field sizes including the terminator: names hold at most 47 bytes, units 15, the date
 * and time texts 11. */
#define KQ3_NAME_SIZE 48
#define KQ3_UNIT_SIZE 16
#define KQ3_DATE_TIME_SIZE 12
#define KQ3_MAX_CHANNELS 32767

/* Bits of kq3_file_info.flags, as stored in the header. */
#define KQ3_FLAG_CHECKSUMS 1u /* the file carries CRC-32C checksums */

/* ---- The first defect of a file -------------------------------------------------------- */

/* What `kq3 check` prints: "PATH: SECTION[, channel N ("NAME")], field FIELD: MESSAGE".
 * On success code is KQ3_OK and every text is empty. */
typedef struct kq3_defect {
    kq3_error code;                   /* as returned */
    int32_t channel;                  /* index of the channel concerned, -1 when none */
    int32_t system_error;             /* errno value behind KQ3_ERR_OPEN, else 0 */
    char section[12];                 /* "header", "table" or "data"; "" for an argument error */
    char field[20];                   /* e.g. "file", "magic", "points", "data_offset", "dt" */
    char channel_name[KQ3_NAME_SIZE]; /* the channel's name when the table was read, or "" */
    char message[512];                /* one line, e.g. "stored type 9 is not a known type";
                                         for KQ3_ERR_OPEN "cannot open PATH: No such file or directory" */
} kq3_defect;

/* ---- Describing a file ---------------------------------------------------------------- */

/* One channel as the table stores it. 120 bytes, the same on 32- and 64-bit targets. */
typedef struct kq3_channel_info {
    char name[KQ3_NAME_SIZE]; /* zero-terminated */
    char unit[KQ3_UNIT_SIZE]; /* zero-terminated */
    double dt;                /* sample interval in seconds, as stored (not checked) */
    double scale;             /* integer types: value = raw * scale + offset; else 1 */
    double offset;            /* integer types; else 0 */
    uint64_t data_offset;     /* position of the first sample in the file */
    uint64_t data_size;       /* bytes of samples: points * the stored type's size */
    int32_t points;           /* number of samples, 0 to INT32_MAX */
    int32_t stored_type;      /* KQ3_STORED_* */
    uint32_t data_checksum;   /* CRC-32C of the samples when the file has checksums, else 0 */
    uint32_t reserved;        /* 0 */
} kq3_channel_info;

/* The header and every channel of a file. */
typedef struct kq3_file_info {
    uint64_t file_size;                 /* bytes */
    uint64_t table_offset;              /* position of the channel table */
    uint32_t version;                   /* format version, 1 */
    uint32_t flags;                     /* KQ3_FLAG_* bits as stored */
    int32_t channel_count;              /* 0 to KQ3_MAX_CHANNELS */
    int32_t trigger_point;              /* time-zero sample, counted from 1, as stored */
    char date_text[KQ3_DATE_TIME_SIZE]; /* "MM-DD-YYYY" as stored, zero-terminated */
    char time_text[KQ3_DATE_TIME_SIZE]; /* "HH:MM:SS" as stored, zero-terminated */
    uint32_t header_checksum;           /* CRC-32C of header and table when flagged, else 0 */
    uint32_t reserved;                  /* 0 */
    kq3_channel_info* channels;         /* channel_count entries; NULL when there are none */
} kq3_file_info;

/* Reads the header and table of the file at path and checks them, and that every channel's
 * samples lie inside the file: the checks the three reader calls apply, so a file that
 * kq3_describe accepts is one they read (unless it changes in between). It reads no
 * samples and verifies no checksum.
 *
 * On KQ3_OK, *info (when info is not NULL) points at a description that the library
 * allocated; release it with kq3_free_file_info. On failure *info is set to NULL and
 * *defect (when not NULL) holds the first defect: KQ3_ERR_OPEN, KQ3_ERR_NOT_KQ3,
 * KQ3_ERR_VERSION, KQ3_ERR_HEADER, KQ3_ERR_TABLE, KQ3_ERR_DATA_PAST_END, KQ3_ERR_READ,
 * KQ3_ERR_MEMORY; KQ3_ERR_ARGUMENT when path is NULL.
 *
 * Values are reported as stored: a dt of 0 or NaN, a trigger point of 0 or a date that is
 * no real date do not make the description fail (the loaders pass them on as they are);
 * kq3_check reports them. */
KQ3_API kq3_error KQ3_CALL kq3_describe(const char* path, kq3_file_info** info, kq3_defect* defect);

/* Releases what kq3_describe allocated. NULL is allowed and does nothing. */
KQ3_API void KQ3_CALL kq3_free_file_info(kq3_file_info* info);

/* ---- Checking a file ------------------------------------------------------------------ */

/* Bits of kq3_check's flags. */
#define KQ3_CHECK_QUICK 1u /* skip the samples: no data checksum is verified */

/* Everything kq3_describe checks; then the values that the writer would refuse (a date that
 * is not a real MM-DD-YYYY date, a time that is not HH:MM:SS, a trigger point below 1, a dt
 * that is not finite and above 0, an integer channel's scale of 0); then, for a file that
 * carries checksums, the checksum of every table entry and of the header and table and,
 * unless KQ3_CHECK_QUICK is given, of every channel's samples. Loading never verifies checksums;
 * this is the call for a host that wants to know a file is whole.
 *
 * Returns KQ3_OK for a sound file, else the first defect's code (with *defect filled):
 * KQ3_ERR_CHECKSUM for bytes changed after writing, and every code of kq3_describe. */
KQ3_API kq3_error KQ3_CALL kq3_check(const char* path, uint32_t flags, kq3_defect* defect);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KQ3_H */
