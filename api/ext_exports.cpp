// Extension entry points: the message presenter and the version.
#include "loadkq/loadkq_ext.h"
#include "presenter.h"

#ifndef LOADKQ_VERSION
#define LOADKQ_VERSION "0.0.0"
#endif

extern "C" LOADKQ_API void LOADKQ_CALL kq_set_message_handler(kq_message_handler handler,
                                                              void* context) {
    loadkq::SetMessageHandler(handler, context);
}

extern "C" LOADKQ_API const char* LOADKQ_CALL kq_version(void) {
    return LOADKQ_VERSION;
}
