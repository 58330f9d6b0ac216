/* Reader interface of .kq3 channel files: the header area, the channel records, the three
 * calls that fill them and the two optional calls around an opening. Valid C; the reader
 * library (libkq3) exports exactly these calls. */
#ifndef KQ3_READER_H
#define KQ3_READER_H

#include <stdint.h>

#include "kq3/kq3_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the scratch block that the caller owns and hands to every reader call. */
#define KQ3_READER_SCRATCH_SIZE 200

/* out_type that asks _rddata for 64-bit floating samples. */
#define KQ3_OUT_FLOAT64 7
/* The same samples, and _rddata verifies them against the channel's data checksum where the
 * file carries checksums (a file without them reads as with KQ3_OUT_FLOAT64). A mismatch
 * returns KQ3_ERR_CHECKSUM (11) with the values written, not to be used. */
#define KQ3_OUT_FLOAT64_VERIFIED 8

/* Packed to 4 so that dt sits at byte 76 with no padding, as the record layout requires. */
#pragma pack(push, 4)

/* The header area that _rdheader fills: 2848 bytes. Only the named fields are for the caller;
 * the reader keeps what it needs for the later calls in reader_private. */
typedef struct FileHeader {
    unsigned char reader_private[344];
    char date_text[12]; /* "MM-DD-YYYY" */
    char time_text[12]; /* "HH:MM:SS" */
    unsigned char reserved_a[996];
    int16_t channel_count; /* number of channel records, 0 to 32767 */
    unsigned char reserved_b[2];
    int32_t trigger_point; /* time-zero sample, counted from 1 */
    unsigned char reserved_c[1476];
} FileHeader;

/* One channel record of the table that _rdchannel fills: 104 bytes. The reader keeps the
 * channel's stored type, scaling and data position in reader_private_a/b. */
typedef struct ChannelRecord {
    char name[48];    /* at most 47 bytes and a terminator */
    int32_t points;   /* number of samples */
    int16_t out_type; /* set to KQ3_OUT_FLOAT64 by the caller before _rddata */
    unsigned char reader_private_a[22];
    double dt; /* sample interval, seconds */
    unsigned char reader_private_b[20];
} ChannelRecord;

#pragma pack(pop)

/* All three return 0 on success and non-zero on any failure. Two values say more:
 * KQ3_ERR_CHANGED (13, kq3/kq3.h) when the file changed while it was being read (rewritten in
 * place, cut, or replaced since _rdheader read it; the identity compared is device, inode,
 * size, modification and change time, taken again after every read, or, within an opening
 * begun with _rdbegin, after the table and at _rdend), and KQ3_ERR_MEMORY (9) when memory ran
 * out. _rdheader and _rdchannel verify the header and table checksums of a
 * file that carries them (and that one that does not holds none), failing for a mismatch;
 * _rddata verifies the samples only with out_type KQ3_OUT_FLOAT64_VERIFIED. */
KQ3_API int32_t KQ3_CALL _rdheader(FileHeader* header, const char* path, void* scratch);
KQ3_API int32_t KQ3_CALL _rdchannel(const FileHeader* header, ChannelRecord* channels,
                                    const char* path, void* scratch);
KQ3_API int32_t KQ3_CALL _rddata(const FileHeader* header, ChannelRecord* channel, double* dest,
                                 const char* path, int32_t start, int32_t count, void* scratch);

/* Optional steps around one opening (the calls made with one header). After _rdbegin on a
 * header, _rdheader keeps the file it opened in the header's reader-private area, and the
 * later calls with that header read through it instead of opening the path again; _rdend lets
 * go of it. A caller that calls _rdbegin calls _rdend once after the last call of the opening,
 * whatever their results. Within such an opening the samples that _rddata delivers are proved
 * to belong to the file _rdheader read by _rdend, which returns KQ3_ERR_CHANGED when the file
 * changed since the table was read (and 0 otherwise): a caller that trusts the samples checks
 * it. A caller that knows nothing of the steps calls the three calls above as always, each
 * checked on its own, and then nothing stays open. _rdbegin returns 0. */
KQ3_API int32_t KQ3_CALL _rdbegin(FileHeader* header, void* scratch);
KQ3_API int32_t KQ3_CALL _rdend(FileHeader* header, void* scratch);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KQ3_READER_H */
