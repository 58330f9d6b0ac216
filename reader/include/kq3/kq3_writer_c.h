/* C interface of the .kq3 writer, for callers that are not C++ (a ctypes binding, for one).
 * Valid C99; exported from libkq3. Error codes and stored types are those of kq3/kq3.h. */
#ifndef KQ3_WRITER_C_H
#define KQ3_WRITER_C_H

#include <stddef.h>
#include <stdint.h>

#include "kq3/kq3.h"
#include "kq3/kq3_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One channel to write. samples points at points values (it may be null when points is 0). */
typedef struct kq3_channel_input {
    const char* name;    /* at most 47 bytes */
    const char* unit;    /* at most 15 bytes */
    double dt;           /* sample interval, seconds: finite and above 0 */
    int32_t stored_type; /* one of KQ3_STORED_* */
    const double* samples;
    int64_t points; /* 0 to INT32_MAX */
} kq3_channel_input;

/* Bits of kq3_write_file_ex's flags. */
#define KQ3_WRITE_UNIQUE_NAMES 1u /* refuse two channels of the same name */
#define KQ3_WRITE_NO_CHECKSUMS 2u /* leave out the CRC-32C checksums (docs/format.md) */

/* Writes a complete file to path, atomically: the file is built under a temporary name in
 * the same directory ("PATH.tmpXXXXXX"), flushed to disk and renamed onto path, so a reader
 * sees the old file or the whole new one; on failure whatever was at path is left as it was
 * and the temporary file is removed. The file carries CRC-32C checksums of its header and
 * table and of every channel's samples, which kq3_check verifies. The new file gets the permissions
 * a file newly created by the process would get (0666 less the umask).
 *
 * Checked before anything is written, each failure giving KQ3_ERR_ARGUMENT:
 * - path, date_text and time_text are not null, channel_count is 0 to 32767 and channels is
 *   not null when channel_count is above 0;
 * - date_text is a real date written "MM-DD-YYYY" (year 0001 to 9999, Gregorian leap years)
 *   and time_text a time written "HH:MM:SS" (00:00:00 to 23:59:59);
 * - trigger_point may be any value (time zero may lie before the first sample or after the
 *   last);
 * - for every channel: name and unit not null and at most 47 and 15 bytes, dt finite and
 *   above 0, a known stored type, points 0 to INT32_MAX, samples not null when points is
 *   above 0, and for the integer types every sample finite.
 * For the integer types the scale and offset are chosen from the channel's smallest and
 * largest value so that the range uses the type's full raw range (docs/format.md).
 *
 * Returns KQ3_OK on success, else KQ3_ERR_ARGUMENT, KQ3_ERR_WRITE (the system refused:
 * the text carries its reason), KQ3_ERR_MEMORY or KQ3_ERR_INTERNAL. When error is not null
 * and error_size is not 0, a one-line reason (empty on success) is put into error, truncated
 * to fit and always zero-terminated. */
KQ3_API kq3_error KQ3_CALL kq3_write_file(const char* path, const char* date_text,
                                          const char* time_text, int32_t trigger_point,
                                          const kq3_channel_input* channels, int32_t channel_count,
                                          char* error, size_t error_size);

/* kq3_write_file with KQ3_WRITE_* flags; an unknown flag bit gives KQ3_ERR_ARGUMENT. */
KQ3_API kq3_error KQ3_CALL kq3_write_file_ex(const char* path, const char* date_text,
                                             const char* time_text, int32_t trigger_point,
                                             const kq3_channel_input* channels,
                                             int32_t channel_count, uint32_t flags, char* error,
                                             size_t error_size);

/* The scale and offset that kq3_write_file chooses for an integer channel whose finite
 * samples range over [low, high] (docs/format.md), for a streaming writer that has seen its
 * data first and wants the same file. KQ3_ERR_ARGUMENT for a type that is not an integer
 * type, low or high not finite, low above high, or a null pointer. */
KQ3_API kq3_error KQ3_CALL kq3_choose_scaling(int32_t stored_type, double low, double high,
                                              double* scale, double* offset);

/* ---- The streaming writer ----------------------------------------------------------------- */

/* A file being written as its samples arrive: create it with every channel's definition,
 * append blocks of samples to any channel in any order and interleaving, then finish (the
 * file appears under its path, atomically) or abort (nothing appears). Memory stays bounded
 * by a fixed amount plus the caller's blocks, whatever the file's size (docs/format.md says
 * how). The file is built under a temporary name beside path, as kq3_write_file builds it:
 * abort, a failed call, a full disk or a killed process leave whatever was at path as it
 * was. Checksums are computed as the samples arrive. One writer is used by one thread at a
 * time. */
typedef struct kq3_writer kq3_writer;

/* One channel of a streamed file. A stream cannot choose an integer type's scaling from
 * samples it has not seen, so the caller gives it: value = raw * scale + offset.
 *
 * expected_points is the number of samples the caller expects to append to the channel, or 0
 * when it does not know (negative: KQ3_ERR_ARGUMENT). It only tells the writer where to put
 * samples; the file holds what was appended, and is the same file, byte for byte, whatever
 * the expectations were. Each channel up to the last one that carries an expectation gets
 * its place in the file from the start, room for its expected samples (a channel without one
 * among them gets room for none), so that blocks of every channel in turn go straight to
 * their places, with no scratch file and no copy at the finish.
 * - A channel that receives more than its room holds gives the room after it up: the
 *   channels after it take the path of unknown lengths (their samples so far are moved once
 *   to the scratch file and copied back at the finish) and it grows where it is.
 * - A channel that receives fewer leaves room unused: kq3_writer_finish moves the samples of
 *   the channels after it down, so that no gap is left.
 * docs/format.md tells the whole layout. */
typedef struct kq3_channel_definition {
    const char* name;        /* at most 47 bytes */
    const char* unit;        /* at most 15 bytes */
    double dt;               /* sample interval, seconds: finite and above 0 */
    int32_t stored_type;     /* one of KQ3_STORED_* */
    int32_t expected_points; /* samples the caller expects to append; 0 when not known */
    double scale;            /* integer types: finite and not 0; ignored for the floating types */
    double offset;           /* integer types: finite; ignored for the floating types */
} kq3_channel_definition;

/* Starts a file at path with the header fields and channels checked as kq3_write_file checks
 * them (KQ3_ERR_ARGUMENT before anything is created); flags are KQ3_WRITE_* bits. On KQ3_OK
 * *writer is the new writer; on failure it is NULL. error and error_size as for
 * kq3_write_file. */
KQ3_API kq3_error KQ3_CALL kq3_writer_create(const char* path, const char* date_text,
                                             const char* time_text, int32_t trigger_point,
                                             const kq3_channel_definition* channels,
                                             int32_t channel_count, uint32_t flags,
                                             kq3_writer** writer, char* error, size_t error_size);

/* Appends count values to channel (index from 0). For the integer types every value must
 * be finite and its raw value round((value - offset) / scale) fit the type; a value that
 * does not is refused with KQ3_ERR_ARGUMENT naming the channel and the sample's position in
 * it, and nothing of the block is appended. A channel may not grow past INT32_MAX samples.
 * After any failure other than a refused argument the writer accepts only
 * kq3_writer_abort. */
KQ3_API kq3_error KQ3_CALL kq3_writer_append(kq3_writer* writer, int32_t channel,
                                             const double* values, int64_t count, char* error,
                                             size_t error_size);

/* Appends count samples given as stored bytes (little-endian, the channel's stored type, as
 * kq3_read_stored gives them): an exact copy, with no conversion. */
KQ3_API kq3_error KQ3_CALL kq3_writer_append_stored(kq3_writer* writer, int32_t channel,
                                                    const void* samples, int64_t count, char* error,
                                                    size_t error_size);

/* Completes the file: the table and checksums are written, the file flushed to disk and
 * renamed onto path. The writer is freed whatever the result; on failure nothing appears
 * under path and no temporary file is left. */
KQ3_API kq3_error KQ3_CALL kq3_writer_finish(kq3_writer* writer, char* error, size_t error_size);

/* Drops the file being written, removes its temporary files and frees the writer. NULL is
 * allowed and does nothing. */
KQ3_API void KQ3_CALL kq3_writer_abort(kq3_writer* writer);

/* The name the file is built under beside path ("PATH.tmpXXXXXX") until kq3_writer_finish
 * renames it, for a host that removes it when a signal ends the process (a killed process
 * cannot, so the name is all that can be left behind: the scratch file the writer may use
 * has no name). The text belongs to the writer and lives until finish or abort; hold
 * interrupts around those calls before dropping a copy of the pointer. NULL for a NULL
 * writer. */
KQ3_API const char* KQ3_CALL kq3_writer_temporary_path(const kq3_writer* writer);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KQ3_WRITER_C_H */
