#include "failure.h"

#include <cstdio>

namespace kq3tool {

void ShowFailure(const Failure& failure) {
    if (!failure.already_reported()) std::fprintf(stderr, "kq3: %s\n", failure.what());
}

}  // namespace kq3tool
