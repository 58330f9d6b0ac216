/*
 * Tells whether a stream is a terminal, and turns a time into local time with the reentrant
 * localtime_r.
 */
#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

void UseBinaryMode(std::FILE* /*stream*/) {}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
}

}  // namespace platform
