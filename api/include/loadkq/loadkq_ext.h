/* LoadKq extensions: where error and notice boxes go, and the library's version. */
#ifndef LOADKQ_EXT_H
#define LOADKQ_EXT_H

#include "loadkq.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_MESSAGE_ERROR 0  /* the error box: title "Error", text ends with a newline */
#define KQ_MESSAGE_NOTICE 1 /* the notice box: title "Notice", text has no newline */

/* Shows one box. It runs on the thread that raised the message, synchronously; for an error
 * it runs while the log's lock is held. It must not call back into the library: the call
 * that raised the message holds the library's lock, and a nested call would wait forever. */
typedef void (*kq_message_handler)(int kind, const char *title, const char *text,
                                   void *context);

/* Installs handler for every later box; a null handler restores the default presenter
 * (standard error here). */
LOADKQ_API void LOADKQ_CALL kq_set_message_handler(kq_message_handler handler, void *context);

/* The library's version, "MAJOR.MINOR.PATCH". */
LOADKQ_API const char *LOADKQ_CALL kq_version(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LOADKQ_EXT_H */
