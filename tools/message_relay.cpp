#include "message_relay.h"

#include <cstdio>
#include <cstring>

#include "loadkq/loadkq_ext.h"

namespace kq3tool {
namespace {

MessageTally tally;

// Runs inside a library call, so it only prints and counts; it must not call the library.
void Relay(int kind, const char* /*title*/, const char* text, void* /*context*/) {
    size_t length = text != nullptr ? std::strlen(text) : 0;
    // Error texts end with a newline of their own; the line gets exactly one.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    std::fprintf(stderr, "kq3: %.*s\n", static_cast<int>(length), text != nullptr ? text : "");
    std::fflush(stderr);
    if (kind == KQ_MESSAGE_NOTICE) {
        ++tally.notices;
    } else {
        ++tally.errors;
    }
}

}  // namespace

void InstallMessageRelay() {
    kq_set_message_handler(Relay, nullptr);
}

const MessageTally& ShownMessages() {
    return tally;
}

}  // namespace kq3tool
