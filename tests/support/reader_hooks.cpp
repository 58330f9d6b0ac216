/*
 * Stands between the loader and the real reader: it defines the reader's functions under their own
 * names and forwards to the ones in the shared library. Real loads that library once and keeps the
 * addresses. The three file calls run the current hook before and after forwarding, while the two
 * opening steps forward only when switched on and run no hook. The hook, the switch and the read
 * counter are plain globals without a lock, so set them while no reader call is running.
 */
#include "reader_hooks.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kq3/kq3_reader.h"

namespace reader_hooks {
namespace {

using HeaderCall = int32_t (*)(FileHeader*, const char*, void*);
using ChannelsCall = int32_t (*)(const FileHeader*, ChannelRecord*, const char*, void*);
using DataCall = int32_t (*)(const FileHeader*, ChannelRecord*, double*, const char*, int32_t,
                             int32_t, void*);
using StepCall = int32_t (*)(FileHeader*, void*);

struct Reader {
    HeaderCall header;
    ChannelsCall channels;
    DataCall data;
    StepCall begin;
    StepCall end;
};

// LOADKQ_READER_LIBRARY names the built libkq3.so.
const Reader& Real() {
    static const Reader reader = [] {
        // RTLD_NOW resolves the library's functions here rather than at their first use in the
        // middle of a test. RTLD_LOCAL keeps its names apart from the same names defined in this
        // program.
        void* library = dlopen(LOADKQ_READER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", LOADKQ_READER_LIBRARY, dlerror());
            std::abort();
        }
        // Looked up through the library's handle, so these are its own functions and not the
        // forwarding ones below, which would call themselves without end.
        return Reader{reinterpret_cast<HeaderCall>(dlsym(library, "_rdheader")),
                      reinterpret_cast<ChannelsCall>(dlsym(library, "_rdchannel")),
                      reinterpret_cast<DataCall>(dlsym(library, "_rddata")),
                      reinterpret_cast<StepCall>(dlsym(library, "_rdbegin")),
                      reinterpret_cast<StepCall>(dlsym(library, "_rdend"))};
    }();
    return reader;
}

// Loaded before any test runs, as a linked libkq3.so would be: its libraries' initialisers
// allocate, and must not meet an allocation failure a test has set up.
const bool loaded_at_start = (Real(), true);

// A static inside the function exists from its first use, whatever order the files' globals are
// set up in.
Hook& CurrentHook() {
    static Hook hook;
    return hook;
}

int data_calls = 0;
bool opening_steps = false;

void Run(Call call, When when) {
    // Calling an empty std::function throws, so having no hook is tested first.
    if (CurrentHook()) CurrentHook()(call, when, data_calls);
}

}  // namespace

void Set(Hook hook) {
    CurrentHook() = std::move(hook);
}

void UseOpeningSteps(bool on) {
    opening_steps = on;
}

}  // namespace reader_hooks

using reader_hooks::Call;
using reader_hooks::When;

extern "C" int32_t _rdheader(FileHeader* header, const char* path, void* scratch) {
    const auto& real = reader_hooks::Real();
    // Reset before the hook runs, so the header's own hooks already see 0 and not the count of the
    // previous opening.
    reader_hooks::data_calls = 0;
    reader_hooks::Run(Call::header, When::before);
    const int32_t result = real.header(header, path, scratch);
    reader_hooks::Run(Call::header, When::after);
    return result;
}

extern "C" int32_t _rdchannel(const FileHeader* header, ChannelRecord* channels, const char* path,
                              void* scratch) {
    const auto& real = reader_hooks::Real();
    reader_hooks::Run(Call::channels, When::before);
    const int32_t result = real.channels(header, channels, path, scratch);
    reader_hooks::Run(Call::channels, When::after);
    return result;
}

extern "C" int32_t _rddata(const FileHeader* header, ChannelRecord* channel, double* dest,
                           const char* path, int32_t start, int32_t count, void* scratch) {
    const auto& real = reader_hooks::Real();
    reader_hooks::Run(Call::data, When::before);
    const int32_t result = real.data(header, channel, dest, path, start, count, scratch);
    reader_hooks::Run(Call::data, When::after);
    // Counted after the second hook, so both hooks of one read get the same number: two reads give
    // 0, 0, 1, 1. A failed read counts too.
    ++reader_hooks::data_calls;
    return result;
}

extern "C" int32_t _rdbegin(FileHeader* header, void* scratch) {
    // When switched off it reports success, so the caller carries on as if the step had been done.
    return reader_hooks::opening_steps ? reader_hooks::Real().begin(header, scratch) : 0;
}

extern "C" int32_t _rdend(FileHeader* header, void* scratch) {
    return reader_hooks::opening_steps ? reader_hooks::Real().end(header, scratch) : 0;
}
