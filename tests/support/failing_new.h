// Makes operator new fail on demand, to reach the library's out-of-memory paths.
#pragma once

#include <cstddef>

namespace failing_new {

// While set, every allocation of at least this many bytes fails; 0 turns failing off.
void FailFrom(std::size_t bytes);

}  // namespace failing_new
