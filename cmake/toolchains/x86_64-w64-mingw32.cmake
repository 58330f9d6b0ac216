# 64-bit Windows with the mingw-w64 cross compilers.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(LOADKQ_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
