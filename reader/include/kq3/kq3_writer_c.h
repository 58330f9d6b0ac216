/* C interface of the .kq3 writer, for callers that are not C++ (a ctypes binding, for one).
 * Valid C99; exported from libkq3. */
#ifndef KQ3_WRITER_C_H
#define KQ3_WRITER_C_H

#include <stddef.h>
#include <stdint.h>

#include "kq3/kq3_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stored types, as in the file: float64 = 1, float32 = 2, int32 = 3, int16 = 4. */
#define KQ3_STORED_FLOAT64 1
#define KQ3_STORED_FLOAT32 2
#define KQ3_STORED_INT32 3
#define KQ3_STORED_INT16 4

/* One channel to write. samples points at points values (it may be null when points is 0). */
typedef struct kq3_channel_spec {
    const char* name;    /* at most 47 bytes */
    const char* unit;    /* at most 15 bytes */
    double dt;           /* sample interval, seconds */
    int32_t stored_type; /* one of KQ3_STORED_* */
    const double* samples;
    int64_t points; /* 0 to INT32_MAX */
} kq3_channel_spec;

/* Writes a complete file to path, atomically: on failure whatever was at path is left as it
 * was. For the integer types the scale and offset are chosen from the channel's smallest and
 * largest value so that the range uses the type's full raw range. date_text ("MM-DD-YYYY")
 * and time_text ("HH:MM:SS") are at most 11 bytes each.
 * Returns 0 on success. On failure returns non-zero and, when error is not null and
 * error_size is not 0, puts a one-line reason into error, truncated to fit and always
 * zero-terminated. */
KQ3_API int32_t KQ3_CALL kq3_write_file(const char* path, const char* date_text,
                                        const char* time_text, int32_t trigger_point,
                                        const kq3_channel_spec* channels, int32_t channel_count,
                                        char* error, size_t error_size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KQ3_WRITER_C_H */
