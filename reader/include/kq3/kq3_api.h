/* Export and calling-convention markers of libkq3's C interface. */
#ifndef KQ3_API_H
#define KQ3_API_H

/* On Windows the exports are plain functions to their callers, not dllimport: the import
 * library's stubs reach kq3.dll, and a program may link the reader's code in instead. */
/* Each marker is defined only where the includer has not defined it (for binding
 * generators: `cc -E -P -DKQ3_API= -DKQ3_CALL=` leaves plain C declarations). */
#if defined(_WIN32)
#ifndef KQ3_CALL
#define KQ3_CALL __cdecl
#endif
#ifndef KQ3_API
#if defined(KQ3_BUILDING)
#define KQ3_API __declspec(dllexport)
#else
#define KQ3_API
#endif
#endif
#else
#ifndef KQ3_CALL
#define KQ3_CALL
#endif
#ifndef KQ3_API
#define KQ3_API __attribute__((visibility("default")))
#endif
#endif

#endif /* KQ3_API_H */
