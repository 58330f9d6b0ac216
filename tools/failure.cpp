#include "failure.h"

#include <cstdio>

#include "control_bytes.h"

namespace kq3tool {

void ShowFailure(const Failure& failure) {
    if (!failure.already_reported()) {
        std::fprintf(stderr, "kq3: %s\n", loadkq::EscapeControlBytes(failure.what()).c_str());
    }
}

}  // namespace kq3tool
