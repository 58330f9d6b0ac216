/* A host as MSVC builds one: compiled by clang for the MSVC target and linked by lld-link with
 * the import library LoadKq.lib, without a C runtime. Exit status 0 when every check holds,
 * else a bit for each failed one. */
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "loadkq/version.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The linker's mark that floating point is used, which the C runtime would otherwise give. */
int _fltused = 0;

static int same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static void LOADKQ_CALL count_box(int kind, const char* title, const char* text, void* context) {
    (void)title;
    (void)text;
    if (kind == KQ_MESSAGE_ERROR) ++*(int*)context;
}

void __cdecl start(void) {
    unsigned int failures = 0;
    int boxes = 0;
    char text[20];
    FileInfo info = {0};
    int32_t points[4];

    if (!same_text(kq_version(), LOADKQ_VERSION_STRING)) failures |= 1u;
    if (Ex22cSquareRoot(1.5) != 30.0) failures |= 2u;
    string_test(text);
    if (!same_text(text, "Vckjhgkjgkjhg")) failures |= 4u;
    if (kq_strerror(KQ_E_BAD_ARGUMENT) == 0) failures |= 8u;
    /* A file that is not there: one error box, through the host's handler. */
    kq_set_message_handler(count_box, &boxes);
    info.points = points;
    if (get_kq_info(&info, "no such file.kq3") != 0 || boxes != 1) failures |= 16u;
    ExitProcess(failures);
}
