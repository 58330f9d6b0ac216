# On 32-bit x86, GCC and Clang compute doubles on the x87 unit in 80 bits and round only when a
# value is stored, so a product such as a time value k * dt now and then comes out one unit in
# the last place away from the IEEE binary64 result that every 64-bit build gives (double
# rounding; about 2 in 10 000 time values). SSE2 computes in binary64 itself.
include(CheckCSourceCompiles)
check_c_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main(void) { return 0; }" LOADKQ_TARGET_X86_32)
if(LOADKQ_TARGET_X86_32 AND CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
