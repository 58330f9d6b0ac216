#include "message_relay.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "control_bytes.h"
#include "loadkq/loadkq_ext.h"

namespace kq3tool {
namespace {

MessageTally tally;

// Runs inside a library call, so it only prints and counts; it must not call the library.
void Relay(int kind, const char* /*title*/, const char* text, void* /*context*/) {
    size_t length = text != nullptr ? std::strlen(text) : 0;
    // Error texts end with a newline of their own; the line gets exactly one.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    // The library escapes its texts already; escaping again changes nothing.
    const std::string line =
        loadkq::EscapeControlBytes(std::string_view(text != nullptr ? text : "", length));
    std::fprintf(stderr, "kq3: %s\n", line.c_str());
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
