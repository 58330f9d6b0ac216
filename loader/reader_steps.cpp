#include "reader_steps.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/reader_module.h"
#endif

#if !defined(_WIN32)
// Weak: a reader without the steps leaves them null.
extern "C" int32_t _rdbegin(FileHeader* header, void* scratch) __attribute__((weak));
extern "C" int32_t _rdend(FileHeader* header, void* scratch) __attribute__((weak));
#endif

namespace loadkq {

const OpeningSteps& ReaderOpeningSteps() {
    static const OpeningSteps steps = [] {
        OpeningSteps found;
#if defined(_WIN32)
        // The reader is kq3.dll; a reader linked in by other means is called without them.
        // LoadKq.dll delay-loads it, so it may not be loaded yet: ReaderModule loads it.
        if (HMODULE reader = static_cast<HMODULE>(platform::ReaderModule())) {
            found.begin = reinterpret_cast<decltype(found.begin)>(
                reinterpret_cast<void*>(GetProcAddress(reader, "_rdbegin")));
            found.end = reinterpret_cast<decltype(found.end)>(
                reinterpret_cast<void*>(GetProcAddress(reader, "_rdend")));
        }
#else
        found.begin = &_rdbegin;
        found.end = &_rdend;
#endif
        if (found.begin == nullptr || found.end == nullptr) found = OpeningSteps{};
        return found;
    }();
    return steps;
}

unsigned char* ThreadReaderScratch() {
    thread_local unsigned char scratch[KQ3_READER_SCRATCH_SIZE] = {};
    return scratch;
}

}  // namespace loadkq
