// failing_new as a library to preload into a program under test: FAILING_NEW_FROM=BYTES in the
// environment makes every operator new of at least BYTES bytes fail, from the start.
#include <cstdlib>

#include "failing_new.h"

namespace {

struct FailFromEnvironment {
    FailFromEnvironment() {
        if (const char* bytes = std::getenv("FAILING_NEW_FROM")) {
            failing_new::FailFrom(std::strtoull(bytes, nullptr, 10));
        }
    }
} fail_from_environment;

}  // namespace
