# 32-bit Windows with the mingw-w64 cross compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(LOADKQ_MINGW_TRIPLE i686-w64-mingw32)
# 32-bit Windows hosts call with the stack aligned to 4 bytes only: functions realign it
# where their SSE2 values need 16 (cmake/x86_32_doubles.cmake computes doubles in SSE2).
set(LOADKQ_MINGW_ARCH_FLAGS "-mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
