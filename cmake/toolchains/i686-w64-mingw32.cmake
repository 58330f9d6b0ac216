# 32-bit Windows with the mingw-w64 cross compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(LOADKQ_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
