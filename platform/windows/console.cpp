/*
 * Tests for a terminal, switches streams to binary and gives local time through the C runtime.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

namespace platform {

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void UseBinaryMode(std::FILE* stream) {
    // Output still buffered must go out under the old mode before the switch.
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

}  // namespace platform
