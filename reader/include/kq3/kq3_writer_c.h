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
 * - trigger_point is at least 1;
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KQ3_WRITER_C_H */
