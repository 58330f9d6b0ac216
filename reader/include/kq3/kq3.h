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
 * - No call keeps state between calls other than what a kq3_file handle holds, no call
 *   holds a lock, and every call may run on several threads at once (on the same file or on
 *   different ones; on one handle as its section says).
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

/* The one list of the codes: X(NAME, VALUE, TEXT) with TEXT what kq3_strerror gives. The
 * library, the kq3 tool and the Python binding all take names, numbers and texts from here
 * (the binding through kq3_error_at). Meanings:
 * OK            success.
 * ERR_OPEN      the file could not be opened: missing, not permitted, a directory...
 *               kq3_defect's system_error holds the errno value and its message the
 *               system's reason.
 * ERR_NOT_KQ3   the file does not start with the .kq3 magic: it is some other kind of file.
 * ERR_VERSION   a .kq3 file of a format version this library does not read.
 * ERR_HEADER    the header is damaged: cut short, an entry size other than 128, a date or
 *               time with no terminator, a channel count outside 0..32767; for kq3_check
 *               also a date or time that the writer would refuse, or a header checksum
 *               that does not match.
 * ERR_TABLE     the channel table is damaged: outside the file, or an entry with a bad
 *               field; for kq3_check also a dt or scale that the writer would refuse.
 * ERR_DATA_PAST_END  a channel's samples lie (partly) past the end of the file.
 * ERR_READ      reading failed after the file was opened (an I/O error, the file shrank,
 *               a caller's read-at callback failed).
 * ERR_ARGUMENT  the call's arguments are unusable: a null pointer where one is needed, a
 *               range outside a channel, or values the writer refuses (the error text or
 *               the defect says which).
 * ERR_MEMORY    memory ran out.
 * ERR_WRITE     the writer could not create, write, flush or rename its file; the error
 *               text carries the system's reason.
 * ERR_CHECKSUM  a checksum does not match the bytes it covers: the file was damaged after
 *               it was written. kq3_defect names the section ("table" with the channel for
 *               a table entry, "header", or "data" with the channel for its samples).
 * ERR_INTERNAL  anything else that went wrong inside the library.
 * ERR_CHANGED   the file changed while it was being read (rewritten in place or replaced
 *               between two of its reads); reading it again may well succeed. */
#define KQ3_ERROR_LIST(X)                                                             \
    X(KQ3_OK, 0, "no error")                                                          \
    X(KQ3_ERR_OPEN, 1, "cannot open the file")                                        \
    X(KQ3_ERR_NOT_KQ3, 2, "not a .kq3 file")                                          \
    X(KQ3_ERR_VERSION, 3, "unsupported .kq3 format version")                          \
    X(KQ3_ERR_HEADER, 4, "damaged header")                                            \
    X(KQ3_ERR_TABLE, 5, "damaged channel table")                                      \
    X(KQ3_ERR_DATA_PAST_END, 6, "channel data past the end of the file")              \
    X(KQ3_ERR_READ, 7, "read failed")                                                 \
    X(KQ3_ERR_ARGUMENT, 8, "bad argument")                                            \
    X(KQ3_ERR_MEMORY, 9, "out of memory")                                             \
    X(KQ3_ERR_WRITE, 10, "cannot write the file")                                     \
    X(KQ3_ERR_CHECKSUM, 11, "checksum mismatch: the file was damaged after it was written") \
    X(KQ3_ERR_INTERNAL, 12, "internal failure")                                       \
    X(KQ3_ERR_CHANGED, 13, "the file changed while being read")

/* The codes as constants of type int (they survive preprocessing, for binding generators). */
#define KQ3_ERROR_ENUM_ITEM_(name, value, text) name = value,
enum kq3_error_code { KQ3_ERROR_LIST(KQ3_ERROR_ENUM_ITEM_) };
#undef KQ3_ERROR_ENUM_ITEM_

/* A short English text for code, e.g. "not a .kq3 file"; "unknown error" for a value that
 * is not a kq3_error. The text is static: never free it. */
KQ3_API const char* KQ3_CALL kq3_strerror(kq3_error code);

/* One entry of the list above, for hosts that build their own tables from the library's:
 * index counts from 0. Returns KQ3_OK and fills *code, *name ("KQ3_ERR_OPEN") and *text
 * (static texts) for an index inside the list, KQ3_ERR_ARGUMENT past its end or for a null
 * pointer. */
KQ3_API kq3_error KQ3_CALL kq3_error_at(int32_t index, kq3_error* code, const char** name,
                                        const char** text);

/* ---- Format constants ----------------------------------------------------------------- */

/* Stored types of samples, the values of kq3_channel_info.stored_type. */
#define KQ3_STORED_FLOAT64 1
#define KQ3_STORED_FLOAT32 2
#define KQ3_STORED_INT32 3
#define KQ3_STORED_INT16 4

/* One stored type as the reader knows it. */
typedef struct kq3_stored_type {
    int32_t code;        /* KQ3_STORED_*, as stored in the table */
    int32_t sample_size; /* bytes per sample */
    int32_t is_integer;  /* 1: value = raw * scale + offset; 0: a floating type */
    int32_t reserved;    /* 0 */
    const char* name;    /* "float64", "float32", "int32", "int16": static */
    double raw_min;      /* integer types: the smallest raw value the writer stores; */
    double raw_max;      /* the largest (symmetric, docs/format.md). Floating types: 0 */
} kq3_stored_type;

/* The stored types, by position (index from 0; KQ3_ERR_ARGUMENT past the last) or by code
 * (KQ3_ERR_ARGUMENT for a code that is no known type). *type is filled on KQ3_OK. */
KQ3_API kq3_error KQ3_CALL kq3_stored_type_at(int32_t index, kq3_stored_type* type);
KQ3_API kq3_error KQ3_CALL kq3_stored_type_of(int32_t code, kq3_stored_type* type);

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
    int32_t trigger_point;              /* time-zero sample, counted from 1; any value */
    char date_text[KQ3_DATE_TIME_SIZE]; /* "MM-DD-YYYY" as stored, zero-terminated */
    char time_text[KQ3_DATE_TIME_SIZE]; /* "HH:MM:SS" as stored, zero-terminated */
    uint32_t header_checksum;           /* CRC-32C of header and table when flagged, else 0 */
    uint32_t reserved;                  /* 0 */
    kq3_channel_info* channels;         /* channel_count entries; NULL when there are none */
} kq3_file_info;

/* Reads the header and table of the file at path and checks them, and that every channel's
 * samples lie inside the file, and the header and table checksums (see kq3_check): the
 * checks the three reader calls apply, so a file that kq3_describe accepts is one they read
 * (unless it changes in between). It reads no samples, so it verifies no data checksum.
 *
 * On KQ3_OK, *info (when info is not NULL) points at a description that the library
 * allocated; release it with kq3_free_file_info. On failure *info is set to NULL and
 * *defect (when not NULL) holds the first defect: KQ3_ERR_OPEN, KQ3_ERR_NOT_KQ3,
 * KQ3_ERR_VERSION, KQ3_ERR_HEADER, KQ3_ERR_TABLE, KQ3_ERR_DATA_PAST_END, KQ3_ERR_READ,
 * KQ3_ERR_CHECKSUM, KQ3_ERR_MEMORY, KQ3_ERR_CHANGED (the file changed while it was read);
 * KQ3_ERR_ARGUMENT when path is NULL.
 *
 * Values are reported as stored: a dt of 0 or NaN or a date that is no real date do not make
 * the description fail (the loaders pass them on as they are); kq3_check reports them. Every
 * trigger point is sound. */
KQ3_API kq3_error KQ3_CALL kq3_describe(const char* path, kq3_file_info** info, kq3_defect* defect);

/* Releases what kq3_describe allocated. NULL is allowed and does nothing. */
KQ3_API void KQ3_CALL kq3_free_file_info(kq3_file_info* info);

/* ---- Checking a file ------------------------------------------------------------------ */

/* Bits of kq3_check's flags. */
#define KQ3_CHECK_QUICK 1u /* skip the samples: no data checksum is verified */

/* Everything kq3_describe checks; then the values that the writer would refuse (a date that
 * is not a real MM-DD-YYYY date, a time that is not HH:MM:SS, a dt that is not finite and
 * above 0, an integer channel's scale of 0; every trigger point is sound); then, for a file that
 * carries checksums, the checksum of every table entry and of the header and table and,
 * unless KQ3_CHECK_QUICK is given, of every channel's samples. A file whose flags say it
 * carries no checksums must hold zero in every checksum field (as the writer leaves them);
 * one that does not is reported as KQ3_ERR_CHECKSUM, so that a flag bit cleared by damage
 * does not switch verification off. The reader calls and kq3_describe verify the header and
 * table the same way; only this call verifies the samples. This is the call for a host that
 * wants to know a file is whole.
 *
 * Returns KQ3_OK for a sound file, else the first defect's code (with *defect filled):
 * KQ3_ERR_CHECKSUM for bytes changed after writing, and every code of kq3_describe. */
KQ3_API kq3_error KQ3_CALL kq3_check(const char* path, uint32_t flags, kq3_defect* defect);

/* ---- A file handle ---------------------------------------------------------------------- */

/* An opened .kq3 file: the header and table read and checked once, then any range of any
 * channel read from it. A handle reads the file it opened and no other: on POSIX it holds
 * the descriptor, so a file renamed over the path meanwhile is never seen; on Windows it
 * opens with FILE_SHARE_DELETE. A file cut short in place gives KQ3_ERR_READ or
 * KQ3_ERR_DATA_PAST_END, never other bytes. A file written in place while it is being opened
 * gives KQ3_ERR_CHANGED, as kq3_describe does; once open, the handle reads what the file
 * holds (it cannot tell a file rewritten in place from one renamed over, whose held copy
 * stays intact).
 *
 * Every call that takes a const kq3_file* may run on several threads at once on the same
 * handle (positioned reads, no shared cursor, no lock). kq3_close must not run while
 * another call uses the handle. */
typedef struct kq3_file kq3_file;

/* A caller's source of bytes: copies up to size bytes starting at offset into buffer and
 * returns how many it copied (fewer than size only where the source ends), or -1 when it
 * failed. It may be called from several threads at once when the handle is shared. */
typedef int64_t(KQ3_CALL* kq3_read_at)(void* context, uint64_t offset, void* buffer,
                                        size_t size);

/* Bits of the open calls' flags. */
#define KQ3_OPEN_NO_VERIFY 1u   /* skip the header and table checksums at open */
#define KQ3_OPEN_VERIFY_DATA 2u /* a read that covers a whole channel verifies its checksum */

/* Open a handle on the file at path, on size bytes of the caller's memory at data (not
 * copied: the block must outlive the handle), or on the caller's read_at callback over a
 * source of size bytes (context is handed to every call of it; it must outlive the handle).
 *
 * Opening reads the header and table and applies kq3_describe's checks (KQ3_ERR_CHANGED for
 * a file written meanwhile, as there); where the header's flag says the file carries
 * checksums it also verifies the header-and-table checksum and every entry's own, and where
 * it says the file carries none that every checksum field is zero (unless
 * KQ3_OPEN_NO_VERIFY), failing with KQ3_ERR_CHECKSUM. On KQ3_OK
 * *file is the new handle; on failure *file is NULL and *defect (when not NULL) holds the
 * first defect, with the codes of kq3_describe, KQ3_ERR_CHECKSUM, and KQ3_ERR_ARGUMENT for a
 * null pointer or an unknown flag bit. */
KQ3_API kq3_error KQ3_CALL kq3_open(const char* path, uint32_t flags, kq3_file** file,
                                    kq3_defect* defect);
KQ3_API kq3_error KQ3_CALL kq3_open_memory(const void* data, size_t size, uint32_t flags,
                                           kq3_file** file, kq3_defect* defect);
KQ3_API kq3_error KQ3_CALL kq3_open_source(kq3_read_at read_at, void* context, uint64_t size,
                                           uint32_t flags, kq3_file** file,
                                           kq3_defect* defect);

/* Closes a handle and frees everything it holds. NULL is allowed and does nothing. */
KQ3_API void KQ3_CALL kq3_close(kq3_file* file);

/* The handle's description of the file, as kq3_describe gives it. The handle owns it: it
 * stays valid and unchanged until kq3_close. NULL only for a NULL handle. */
KQ3_API const kq3_file_info* KQ3_CALL kq3_file_description(const kq3_file* file);

/* Reads count samples of channel (index from 0) starting at sample first (from 0), as
 * values: the same kernels and the same bits as a whole load. dest holds count doubles.
 * A range that runs past the channel's points, a negative first or count, or a channel
 * outside the table is KQ3_ERR_ARGUMENT with the defect naming the range and the channel's
 * length, and nothing is written; count 0 succeeds and writes nothing. With
 * KQ3_OPEN_VERIFY_DATA, a read of a whole channel of a checksummed file verifies its
 * checksum (KQ3_ERR_CHECKSUM; dest then holds the values read). */
KQ3_API kq3_error KQ3_CALL kq3_read_values(const kq3_file* file, int32_t channel, int64_t first,
                                           int64_t count, double* dest, kq3_defect* defect);

/* The same range as stored bytes: count samples of the channel's stored type, little-endian
 * as in the file. dest_size is the room at dest in bytes and must be at least count times
 * the sample size (KQ3_ERR_ARGUMENT otherwise, nothing written). */
KQ3_API kq3_error KQ3_CALL kq3_read_stored(const kq3_file* file, int32_t channel, int64_t first,
                                           int64_t count, void* dest, size_t dest_size,
                                           kq3_defect* defect);

/* Reads the whole of one channel's samples and verifies its data checksum: KQ3_OK when it
 * matches or the file carries no checksums, KQ3_ERR_CHECKSUM when it does not. */
KQ3_API kq3_error KQ3_CALL kq3_verify_channel(const kq3_file* file, int32_t channel,
                                              kq3_defect* defect);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KQ3_H */
