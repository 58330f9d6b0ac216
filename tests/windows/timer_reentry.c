/* A window timer that calls the library while the same thread's earlier call has its error box
 * open, as GUI hosts' timers, paint handlers and message hooks do. The default presenter's
 * MessageBoxExA is replaced in LoadKq.dll's import table by a modal loop of its own (a box
 * without a desktop), which dispatches the thread's messages until the timer has run, then
 * returns as if the box had been closed. The timer loads the example file and fails a call of
 * its own (a second box, inside the first). Exit status 0 when every call returned with what
 * it gives outside a box; a call that waited for its own thread would hang (ctest's timeout
 * ends it). */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "loadkq/loadkq.h"
#include "message_box_import.h"

typedef unsigned char(__cdecl* get_kq_info_fn)(FileInfo*, const char*);
typedef unsigned char(__cdecl* load_all_fn)(LoadResult*, char*, const char*);

static get_kq_info_fn get_kq_info_call;
static load_all_fn load_all_call;
static const char* example;
static int depth = 0;
static int boxes = 0;
static int timer_calls = 0;
static int inner_results[3] = {-1, -1, -1};
static int32_t inner_channels = -1;

static void CALLBACK on_timer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    int32_t points[64];
    FileInfo info;
    (void)window;
    (void)message;
    (void)time;
    KillTimer(NULL, id);
    ++timer_calls;
    memset(&info, 0, sizeof info);
    info.points = points;
    inner_results[0] = get_kq_info_call(&info, example);
    inner_channels = info.channel_count;
    /* A failure inside the box: its message goes through the log's lock, which this thread
     * holds for the outer box, and shows a box of its own. */
    inner_results[1] = get_kq_info_call(&info, "missing-inside-the-box.kq3");
    inner_results[2] = get_kq_info_call(&info, example);
}

/* The box: a modal loop, as MessageBoxExA runs one. The outer box starts the timer and waits
 * for it; a box raised from inside the timer returns at once. */
static int WINAPI modal_box(HWND owner, LPCSTR text, LPCSTR title, UINT style, WORD language) {
    MSG message;
    DWORD started = GetTickCount();
    (void)owner;
    (void)text;
    (void)title;
    (void)style;
    (void)language;
    ++boxes;
    if (depth > 0) return IDOK;
    ++depth;
    SetTimer(NULL, 0, 10, on_timer);
    while (timer_calls == 0 && GetTickCount() - started < 10000) {
        if (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        } else {
            Sleep(1);
        }
    }
    --depth;
    return IDOK;
}

int main(int argc, char** argv) {
    HMODULE library;
    double data[16];
    int32_t counts[8];
    char names[64];
    LoadResult result;
    unsigned char outer;
    int failures = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: timer_reentry EXAMPLE.kq3\n");
        return 2;
    }
    example = argv[1];
    library = LoadLibraryA("LoadKq.dll");
    if (library == NULL) {
        fprintf(stderr, "LoadLibraryA(LoadKq.dll) failed: %lu\n", GetLastError());
        return 2;
    }
    /* Through void (*)(void), the type that any function pointer may be cast to and back. */
    get_kq_info_call = (get_kq_info_fn)(void (*)(void))GetProcAddress(library, "get_kq_info");
    load_all_call = (load_all_fn)(void (*)(void))GetProcAddress(library, "LoadAllChns");
    if (get_kq_info_call == NULL || load_all_call == NULL ||
        !replace_message_box(library, modal_box)) {
        fprintf(stderr, "cannot reach the exports or the import of MessageBoxExA\n");
        return 2;
    }
    memset(&result, 0, sizeof result);
    result.data = data;
    result.points = counts;
    outer = load_all_call(&result, names, "missing-outside.kq3");
    if (outer != 0) ++failures, fprintf(stderr, "the outer load of a missing file succeeded\n");
    if (timer_calls != 1) ++failures, fprintf(stderr, "the timer ran %d times\n", timer_calls);
    if (inner_results[0] != 1 || inner_results[1] != 0 || inner_results[2] != 1) {
        ++failures;
        fprintf(stderr, "calls inside the box gave %d, %d, %d\n", inner_results[0],
                inner_results[1], inner_results[2]);
    }
    if (inner_channels <= 0) ++failures, fprintf(stderr, "no channels inside the box\n");
    if (boxes != 2) ++failures, fprintf(stderr, "%d boxes instead of 2\n", boxes);
    return failures == 0 ? 0 : 1;
}
