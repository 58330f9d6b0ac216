// Extension entry points: the message presenter, the log file, the version and the texts of
// the result codes.
#include "guarded_call.h"
#include "loadkq/loadkq_ext.h"
#include "loadkq/version.h"
#include "presenter.h"

// Thin C entry points that keep no state of their own: the handler goes to the presenter and the
// file name to theLog, both shared by the whole process, while the version and code texts are
// constants.
extern "C" LOADKQ_API void LOADKQ_CALL kq_set_message_handler(kq_message_handler handler,
                                                              void* context) {
    loadkq::SetMessageHandler(handler, context);
}

extern "C" LOADKQ_API const char* LOADKQ_CALL kq_version(void) {
    return LOADKQ_VERSION_STRING;
}

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_set_log_file(const char* path) {
    // Refused up front because a null path is turned into "" below: an empty name let through
    // would switch the log file off instead of failing.
    if (path != nullptr && path[0] == '\0') return KQ_E_BAD_ARGUMENT;
    try {
        loadkq::theLog.SetFileName(path != nullptr ? path : "");
    } catch (...) {
        // No exception may cross the C boundary, so whatever is thrown becomes this one code.
        return KQ_E_NO_MEMORY;
    }
    return KQ_OK;
}

// Returns string literals, which callers may keep but must not free.
extern "C" LOADKQ_API const char* LOADKQ_CALL kq_strerror(int32_t code) {
    switch (code) {
        case KQ_OK:
            return "success";
        case KQ_E_BAD_ARGUMENT:
            return "bad argument";
        case KQ_E_INDEX_RANGE:
            return "channel index out of range";
        case KQ_E_CANNOT_READ:
            return "cannot read the file's header or channel table";
        case KQ_E_READ_FAILED:
            return "cannot read a channel's samples";
        case KQ_E_TOO_SMALL:
            return "buffer too small";
        case KQ_E_BAD_TABLE:
            return "negative point count in the channel table";
        case KQ_E_NO_MEMORY:
            return "out of memory";
        case KQ_E_CHANGED:
            return "the file changed while being read";
        case KQ_E_DAMAGED:
            return "the file is damaged";
        default:
            // Reached by numbers such as -1, and by a new KQ_E_ code until it gets a case above.
            return "unknown result code";
    }
}
