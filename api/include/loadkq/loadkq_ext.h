/* LoadKq extensions, for hosts written against this library today.
 *
 * The fifteen exports of loadkq.h pass buffers without sizes and report failures only to the
 * person at the screen. The calls here do the same work with sizes and with failures reported
 * to the program:
 *
 *  - kq_set_message_handler: where the error and notice boxes go.
 *  - kq_set_log_file:        where the log lines go, or no log file at all.
 *  - kq_get_file_info and the kq_load_* calls: information and loads that take the capacity of
 *    every buffer they write, say what they needed, and never write past a buffer.
 *  - kq_check_file:          whether a file is whole, by its checksums; the loads never verify.
 *  - kq_get_kernel and kq_apply_kernel: the library's Gaussian smoothing and derivative
 *    kernels.
 *  - kq_version and kq_strerror.
 *
 * Records here have the natural C layout of their fields on every target (no packing), so
 * that a host's own declaration, written field by field, matches. Their sizes, beside those
 * of the records of loadkq.h:
 *   record          64-bit targets       32-bit Linux (i386)   32-bit Windows
 *   kq_file_info    72 (dt at 48)        60 (dt at 44)         64 (dt at 48)
 *   kq_load         96 (dt at 80)        56 (dt at 44)         64 (dt at 48)
 *   kq_error        1028                 1028                  1028
 * (i386 aligns a double inside a record to 4 bytes, Windows to 8.)
 *
 * Binding generators: the constants below are plain #define numbers, which a generator such
 * as bindgen types as unsigned 32-bit; every call takes and returns int32_t, so a Rust host
 * casts them (`KQ_WITH_TIME as i32`) or has bindgen emit them as i32
 * (`default_macro_constant_type(MacroTypeVariation::Signed)`). For cffi, preprocess the
 * header with the markers emptied (`cc -E -P -DLOADKQ_API= -DLOADKQ_CALL=`) and hand the
 * result to ffi.cdef: the declarations parse; the #define constants do not survive
 * preprocessing, so a cffi host declares the ones it uses itself (docs/reliability.md has a
 * recipe, tested). */
#ifndef LOADKQ_EXT_H
#define LOADKQ_EXT_H

#include <stddef.h>

#include "loadkq.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Boxes ------------------------------------------------------------------------------- */

#define KQ_MESSAGE_ERROR 0  /* the error box: title "Error", text ends with a newline */
#define KQ_MESSAGE_NOTICE 1 /* the notice box: title "Notice", text has no newline */

/* Shows one box. The handler's contract:
 *  - It runs on the thread that raised the message, synchronously, inside the library call
 *    that raised it; for an error it runs while the log's lock is held, so other threads that
 *    add a message wait for it.
 *  - It must return normally: no C++ exception, no longjmp, no exception of a managed
 *    runtime may leave it through the library. A handler that does not return leaves the
 *    log's lock held: every later message, from any thread, would wait for ever. A C++
 *    exception that reaches the library anyway is caught there and reported as an internal
 *    failure, never as anything else.
 *  - It may call the library on its own thread: such a call returns normally, with its own
 *    boxes shown through the handler again, and does not disturb the call that showed the
 *    box.
 *  - handler and context must stay valid until another kq_set_message_handler call has
 *    returned: the library keeps and calls them until then (a binding must keep its
 *    callback object alive for as long, e.g. a cffi callback referenced from a module
 *    global).
 *  - title and text are valid only while it runs; copy what is to be kept. */
typedef void(LOADKQ_CALL *kq_message_handler)(int kind, const char *title, const char *text,
                                              void *context);

/* Installs handler for every later box; a null handler restores the default presenter: a
 * message box (MessageBoxExA) on Windows, standard error elsewhere. */
LOADKQ_API void LOADKQ_CALL kq_set_message_handler(kq_message_handler handler, void* context);

/* ---- Version ----------------------------------------------------------------------------- */

/* The library's version, "MAJOR.MINOR.PATCH": the same text as LOADKQ_VERSION_STRING of the
 * <loadkq/version.h> that was installed with it. Never null; static storage. */
LOADKQ_API const char* LOADKQ_CALL kq_version(void);

/* ---- Result codes ------------------------------------------------------------------------ */

/* Every kq_ call below returns one of these. The numbers are stable: new codes get new
 * numbers, none is ever reused. */
#define KQ_OK 0
#define KQ_E_BAD_ARGUMENT                                                                  \
    1                      /* a null pointer where one is needed, unknown flags or kernel, \
                              an empty log file name, a dt that is not finite and > 0 */
#define KQ_E_INDEX_RANGE 2 /* a channel index outside 0 .. channel_count - 1 */
#define KQ_E_CANNOT_READ 3 /* the file's header or channel table could not be read */
#define KQ_E_READ_FAILED 4 /* the samples of a channel could not be read */
#define KQ_E_TOO_SMALL 5   /* a buffer is smaller than the call needs; nothing was written */
#define KQ_E_BAD_TABLE 6   /* the channel table holds a negative point count */
#define KQ_E_NO_MEMORY 7   /* the library ran out of memory */
#define KQ_E_DAMAGED 8     /* kq_check_file: a checksum does not match, or a field is unsound */
#define KQ_E_CHANGED                                                     \
    9 /* the file was rewritten or replaced while it was being read; the \
         same call made again may well succeed */

/* A short English text for code ("buffer too small", ...); "unknown result code" for a number
 * that is not a code. Never null; static storage. */
LOADKQ_API const char* LOADKQ_CALL kq_strerror(int32_t code);

/* How a kq_ call reports to the program. Pass a kq_error to take the failure yourself; pass
 * null to have failures reported as the fifteen exports report them.
 *
 * With a kq_error:
 *  - code is the call's result; message is the failure's text, the same as the log line
 *    without its line end (on KQ_OK, the notices the call raised, one per line, or "").
 *    message is always ended by a zero byte; a longer text is cut at KQ_ERROR_MESSAGE_SIZE - 1
 *    bytes.
 *  - A file that cannot be opened adds the system's reason as a second line of message:
 *    "Failed to read file run.kq3 header !\ncannot open run.kq3: No such file or directory".
 *  - No box is shown, neither an error box nor a notice box.
 *  - Failures still append their line to the log file (kq_set_log_file), except
 *    KQ_E_TOO_SMALL, which only the program hears of: a host that sizes, fails and retries
 *    leaves no trace in the log. A line that cannot be written (a full disk, a folder
 *    without write permission) adds a last line to message: "The log line could not be
 *    written: FILE: REASON", e.g. "The log line could not be written: recod.log: Permission
 *    denied"; the code stays the call's.
 * With null: a failure appends its line to the log file and shows the error box; a requested
 * name that matches nothing shows the notice box. */
#define KQ_ERROR_MESSAGE_SIZE 1024
typedef struct kq_error {
    int32_t code;
    char message[KQ_ERROR_MESSAGE_SIZE];
} kq_error;

/* ---- The log file ------------------------------------------------------------------------ */

#define KQ_DEFAULT_LOG_FILE "recod.log"

/* Sets where every later log line goes, for the whole process.
 *  - path: a file name or path. A relative one is taken against the current directory at the
 *    moment of each line, as the default "recod.log" is. The text is copied.
 *  - null: no log file; lines are dropped (boxes and kq_error reports are unaffected).
 *  - "": KQ_E_BAD_ARGUMENT, the setting stays as it was.
 *  - A path in a folder that does not exist (now, against the current directory):
 *    KQ_E_BAD_ARGUMENT, the setting stays as it was; every line would be lost.
 * Returns KQ_OK. To go back to the default, pass KQ_DEFAULT_LOG_FILE. Waits while another
 * thread's error box is open. */
LOADKQ_API int32_t LOADKQ_CALL kq_set_log_file(const char* path);

/* ---- Verifying the samples of every load ------------------------------------------------- */

/* For hosts of the fifteen exports of loadkq.h, which take no flags: with on 1 every later
 * load of any export (and of the kq_load_* calls, as with KQ_VERIFY_DATA) verifies each
 * delivered channel's samples against its checksum where the file carries checksums, and
 * fails on a mismatch with the message of KQ_VERIFY_DATA (the log line and error box, as any
 * failed read); 0, the default, turns it off. For the whole process. Returns KQ_OK;
 * KQ_E_BAD_ARGUMENT for any other value. Waits for a call of another thread to end. */
LOADKQ_API int32_t LOADKQ_CALL kq_set_verify_data(int32_t on);

/* ---- Information with sizes -------------------------------------------------------------- */

typedef struct kq_file_info {
    int32_t channel_count; /* channels in the file */
    int32_t names_length;  /* sum of the name lengths, separators not counted */
    int32_t max_points;    /* largest point count; 0 with no channels */
    int32_t first_points;  /* point count of channel 0; 0 with no channels */
    int32_t year, month, day, hour, minute, second; /* read as get_kq_info reads them */
    int32_t trigger_point; /* 1-based sample number at which time is zero */
    double dt;             /* channel 0's sample interval: what the loads report; 0 with none */
    size_t total_points;   /* every channel's point count added up (a negative one as 0): the
                              data values that kq_load_all needs without a time channel;
                              SIZE_MAX when the sum does not fit a size_t */
    size_t names_needed;   /* bytes of the full name list with its terminator (at least 1) */
} kq_file_info;

/* Fills *info from the file at path, then, where they are given, one point count per channel
 * in table order into points and the name list ("A,B,C", as getAllChnNames hands it back)
 * into names.
 *  - points may be null (not wanted); else points_capacity entries must hold channel_count.
 *  - names may be null (not wanted); else names_capacity bytes must hold names_needed.
 *  - A buffer too small: KQ_E_TOO_SMALL; *info is filled all the same (so it says what is
 *    needed), and neither buffer is written.
 *  - The file cannot be read: KQ_E_CANNOT_READ; *info and the buffers are untouched.
 *  - info or path null: KQ_E_BAD_ARGUMENT, nothing written.
 * A name holding a comma cannot be told from two names in the list. */
LOADKQ_API int32_t LOADKQ_CALL kq_get_file_info(kq_file_info* info, int32_t* points,
                                                size_t points_capacity, char* names,
                                                size_t names_capacity, const char* path,
                                                kq_error* error);

/* ---- Loads with sizes -------------------------------------------------------------------- */

/* flags of the kq_load_* calls. */
#define KQ_WITH_TIME 1 /* append a time channel of max_points values after the channels */
#define KQ_VERIFY_DATA 2 /* verify each delivered channel's samples against its checksum */

/* The caller's buffers with their capacities, and what the load needed and delivered. */
typedef struct kq_load {
    /* Set by the caller. */
    double* data;           /* the channels' samples one after another, then the time channel */
    size_t data_capacity;   /* in values (8 bytes each) */
    int32_t* points;        /* one point count per delivered channel; null: not wanted */
    size_t points_capacity; /* in entries */
    char* names;            /* the delivered channels' names, comma-separated; null: not wanted */
    size_t names_capacity;  /* in bytes, terminator included */

    /* Written by the call as soon as the file's table has been read (also when a buffer then
     * turns out too small); 0 when the file could not be read. */
    size_t data_needed;   /* values: the delivered channels' points, plus max_points for time;
                             SIZE_MAX when that does not fit a size_t (KQ_E_TOO_SMALL) */
    size_t points_needed; /* entries: the delivered channels, the time channel not counted */
    size_t names_needed;  /* bytes: the delivered names, a comma between each two, and 1 */

    /* Written on success only. */
    int32_t channel_count;   /* channels delivered into data, the time channel counted */
    int32_t max_points;      /* largest point count of the file; the time channel's length */
    double dt;               /* channel 0's sample interval; 0 with no channels */
    int32_t unmatched_count; /* kq_load_names: requested names that matched no channel */
} kq_load;

/* The four loads below share these rules.
 *  - They open the file, choose channels, and check every buffer against what the choice
 *    needs before anything is written. A buffer too small: KQ_E_TOO_SMALL, the *_needed
 *    fields say what was needed, no buffer is written. Size from kq_get_file_info, or call
 *    with data null and capacities 0 to learn the needs; a file that grew between the two
 *    calls gives KQ_E_TOO_SMALL again, never a write past a buffer.
 *  - data may be null only when nothing is to be written into it (data_needed 0).
 *  - On success data holds the delivered channels one after another in delivery order, each
 *    with exactly its own point count, then with KQ_WITH_TIME the time channel: value i is
 *    (i + 1 - trigger_point) * dt, for i from 0 to max_points - 1. points and names get one
 *    entry per delivered channel, in the same order. Returns KQ_OK.
 *  - The samples of a channel cannot be read: KQ_E_READ_FAILED, message "Failed to load %dth
 *    channel '%s' data !". The channels delivered before it are written in data and their
 *    counts in points, so is the failing channel's count; its own span holds unspecified
 *    values; nothing after it, no names and no channel_count, max_points or dt are written.
 *  - With KQ_VERIFY_DATA, in a file that carries checksums, each delivered channel's samples
 *    are verified against their checksum as they are read (at about the speed of a load
 *    without it, docs/performance.md): a mismatch is KQ_E_DAMAGED with the message "The
 *    samples of the %dth channel '%s' of file %s do not match their checksum: the file was
 *    damaged after it was written !", written as a failed read is. A file without checksums
 *    loads as without the flag. The header and table checksums are verified always.
 *  - A chosen channel with a negative point count: KQ_E_BAD_TABLE, nothing written.
 *  - The file cannot be read: KQ_E_CANNOT_READ, nothing written.
 *  - The file changed while it was being read (rewritten in place, or replaced by another
 *    file between the reads of one call): KQ_E_CHANGED, message "File %s changed while being
 *    read !"; whatever was written holds no values of either version to rely on. Another
 *    attempt may well succeed.
 *  - load or path null, or flags with bits other than KQ_WITH_TIME and KQ_VERIFY_DATA:
 *    KQ_E_BAD_ARGUMENT.
 *  - error: see kq_error. Each call is self-contained; the library holds nothing afterwards. */

/* The channels that a comma-separated list names, in the list's order; each piece is trimmed
 * of white space at both ends and matched exactly against the stored names, the first channel
 * of a name winning. A name listed twice is delivered twice. A piece that matches nothing is
 * counted in unmatched_count and raises the notice "Failed to find Channel %s !"; the call
 * goes on and succeeds, also when nothing matched. names null is KQ_E_BAD_ARGUMENT; "" asks
 * for one empty name. */
LOADKQ_API int32_t LOADKQ_CALL kq_load_names(kq_load* load, const char* names, int32_t flags,
                                             const char* path, kq_error* error);

/* Every channel, in table order. A file with no channels delivers nothing and succeeds. */
LOADKQ_API int32_t LOADKQ_CALL kq_load_all(kq_load* load, int32_t flags, const char* path,
                                           kq_error* error);

/* The channel at index (0 is the first). An index outside the table: KQ_E_INDEX_RANGE, the
 * message "Channel index %d is out of range for file %s (%d channels) !", nothing written. */
LOADKQ_API int32_t LOADKQ_CALL kq_load_index(kq_load* load, int32_t index, int32_t flags,
                                             const char* path, kq_error* error);

/* The channels first to last inclusive, in table order. first > last delivers nothing and
 * succeeds (whatever the two numbers are); otherwise both must lie inside the table, else
 * KQ_E_INDEX_RANGE as kq_load_index, nothing written. */
LOADKQ_API int32_t LOADKQ_CALL kq_load_range(kq_load* load, int32_t first, int32_t last,
                                             int32_t flags, const char* path, kq_error* error);

/* ---- Verification ------------------------------------------------------------------------ */

/* flags of kq_check_file. */
#define KQ_CHECK_QUICK 1 /* the header and the table only; no sample is read */

/* Checks the file at path as `kq3 check` does, for a host that wants to know that a file is
 * whole before it trusts it. The loads verify the header and table checksums, which cover
 * bytes every opening reads (a mismatch is the table's failure, KQ_E_CANNOT_READ), but not
 * the samples: they read only the samples they deliver and stay at the speed of the page
 * cache, and damaged samples load as before.
 *  - Checked: every field the loads check (header, table, each channel's data span), the
 *    values the writer refuses (a date or time that is not one, a dt that is not finite and
 *    > 0, an integer channel's scale of 0; every trigger point is sound), and, for a file
 *    that carries checksums (docs/format.md), the CRC-32C of every table entry, of the header
 *    and table and then, unless KQ_CHECK_QUICK, of every channel's samples, which are all read.
 *  - A file without checksums (from an earlier writer, or written without them) is judged by
 *    its fields alone: silent damage to its samples cannot be noticed.
 *  - Sound: KQ_OK, message "".
 *  - KQ_E_DAMAGED: the first defect found, message "File %s is damaged: %s !" with the
 *    section ("header", "table" or "data"), the channel and its name where there is one
 *    (a table entry or a channel's samples), the field, and a text, e.g.
 *    "File run.kq3 is damaged: data, channel 3 ('Belt Force'), field data_checksum: samples
 *    do not match their checksum (stored 0x1f2e3d4c, computed 0x5a6b7c8d): the file was
 *    damaged after it was written !".
 *  - KQ_E_CANNOT_READ: the file cannot be opened or read, is not a .kq3 file, or has a
 *    format version this library does not read; the message gives the reason.
 *  - KQ_E_CHANGED: the file was written while it was checked, message "File %s changed
 *    while being read !"; a second check may pass.
 *  - KQ_E_NO_MEMORY; KQ_E_BAD_ARGUMENT for a null path or flags other than 0 and
 *    KQ_CHECK_QUICK.
 *  - error: see kq_error. With null, a failure is logged and shown as the loads' failures are.
 * It checks the file as it is during the call: a file replaced afterwards is not covered. Safe
 * to call from several threads; it does not wait for the loads of other threads. */
LOADKQ_API int32_t LOADKQ_CALL kq_check_file(const char* path, int32_t flags, kq_error* error);

/* ---- Gaussian kernels -------------------------------------------------------------------- */

/* Three 13-tap kernels for a Gaussian of width (sigma) 2 samples, cut off at three widths on
 * either side, built once when the library is loaded:
 *  - KQ_KERNEL_SMOOTH: the sampled Gaussian, scaled to sum to 1. Constants and ramps come
 *    through unchanged away from the ends; a parabola n^2 / 2 is lifted by about 1.98.
 *  - KQ_KERNEL_FIRST_DERIVATIVE: the sampled first derivative of the Gaussian, scaled so that
 *    a ramp of slope 1 per sample gives 1 (a parabola gives its exact slope; a constant 0).
 *  - KQ_KERNEL_SECOND_DERIVATIVE: the sampled second derivative, shifted to sum to exactly 0
 *    and scaled so that the parabola n^2 / 2 gives 1 (constants and ramps give 0).
 * Tap j (0 to 12) weighs the sample at offset j - 6 as a convolution:
 *     y[n] = sum over j of taps[j] * x[n - (j - 6)],
 * the same as numpy.convolve(x, taps, "same") away from the ends. The smoothing and the
 * second-derivative kernels are symmetric; the first-derivative kernel is positive on the
 * left (taps 0 to 5) and negative on the right (taps 7 to 12), tap 6 being 0. */
#define KQ_KERNEL_SMOOTH 0
#define KQ_KERNEL_FIRST_DERIVATIVE 1
#define KQ_KERNEL_SECOND_DERIVATIVE 2
#define KQ_KERNEL_TAPS 13
#define KQ_KERNEL_WIDTH 2.0 /* sigma, in samples */

/* Copies the KQ_KERNEL_TAPS taps of kernel into taps.
 * Returns KQ_OK; KQ_E_TOO_SMALL when capacity < KQ_KERNEL_TAPS (nothing written);
 * KQ_E_BAD_ARGUMENT for an unknown kernel or a null taps. */
LOADKQ_API int32_t LOADKQ_CALL kq_get_kernel(int32_t kernel, double* taps, size_t capacity);

/* Applies kernel to the count samples of a channel in, writing count values to out.
 *  - Ends: beyond either end the channel is taken to repeat its end sample (six times, as far
 *    as the taps reach). So a constant stays constant (its derivatives 0) up to the ends, and
 *    an end sample weighs for itself and the six beyond it: an impulse at the first sample
 *    smooths to about 0.6 there, not 0.2. Within 6 samples of an end a ramp of
 *    slope 1 gives a first derivative that falls to exactly 0.5 at the end sample, a
 *    smoothed ramp bends towards the flat continuation, and a parabola's second derivative
 *    falls to half its value at the end sample.
 *  - dt: the sample interval. The first derivative is divided by dt, the second by dt * dt,
 *    so that they come out per unit of time; pass 1 for per-sample values. Must be finite and
 *    > 0 for the derivatives; ignored when smoothing.
 *  - out may be in itself (in place); other overlaps of the two are not allowed.
 *  - A non-finite sample spreads to the 13 outputs around it.
 * Returns KQ_OK; KQ_E_BAD_ARGUMENT for an unknown kernel, a bad dt, or in or out null with
 * count > 0. count 0 writes nothing and succeeds. */
LOADKQ_API int32_t LOADKQ_CALL kq_apply_kernel(int32_t kernel, const double* in, double* out,
                                               size_t count, double dt);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LOADKQ_EXT_H */
