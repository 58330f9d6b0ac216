// Makes operator new fail on demand, to reach the library's out-of-memory paths.
#pragma once

#include <cstddef>

namespace failing_new {

// While set, every allocation of at least this many bytes fails; 0 turns failing off.
void FailFrom(std::size_t bytes);

// Makes only the allocation n places from now fail (0: the next one); a negative n turns
// this off. To reach every allocation of a call in turn, run it with n = 0, 1, 2, ... until
// Pending() shows that the call made fewer than n + 1 allocations.
void FailNth(long n);
bool Pending();  // the allocation chosen by FailNth has not come yet

// Frees what the aligned operator new gave.
void FreeAligned(void* p) noexcept;

}  // namespace failing_new
