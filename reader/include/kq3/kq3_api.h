/* Export and calling-convention markers of libkq3's C interface. */
#ifndef KQ3_API_H
#define KQ3_API_H

/* On Windows the exports are plain functions to their callers, not dllimport: the import
 * library's stubs reach kq3.dll, and a program may link the reader's code in instead. */
#if defined(_WIN32)
#define KQ3_CALL __cdecl
#if defined(KQ3_BUILDING)
#define KQ3_API __declspec(dllexport)
#else
#define KQ3_API
#endif
#else
#define KQ3_CALL
#define KQ3_API __attribute__((visibility("default")))
#endif

#endif /* KQ3_API_H */
