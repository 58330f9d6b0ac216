# Shared part of the mingw-w64 toolchain files; the including file sets LOADKQ_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix variants: their libstdc++ has std::thread and std::mutex (over winpthreads, which
# -static links in as well).
set(CMAKE_C_COMPILER ${LOADKQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOADKQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LOADKQ_MINGW_TRIPLE}-windres)

# LOADKQ_WINDOWS_PREFIX: where libraries built for this target are installed (GoogleTest).
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LOADKQ_MINGW_TRIPLE LOADKQ_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${LOADKQ_MINGW_TRIPLE} ${LOADKQ_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# printf and friends are the runtime's C99 implementation (libstdc++ asks for it in C++; C gets
# it here), so "%zu" works. GCC still checks format attributes against the older system
# printf, which knows no "%z": those checks are left to the other builds.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${LOADKQ_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -Wno-format ${LOADKQ_MINGW_ARCH_FLAGS}")

# The compiler's own runtime (libgcc, libstdc++, winpthreads) goes into each DLL and program,
# so that they need nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under wine, with the loader of the target's own architecture (Debian keeps both in
# /usr/lib/wine): the `wine` launcher would run a 64-bit program through a 32-bit start.exe,
# one more process start that can fail on a loaded machine. wine-run.sh starts a program once
# more where wine itself could not start it.
if(LOADKQ_MINGW_TRIPLE MATCHES "^x86_64")
  find_program(LOADKQ_WINE_LOADER NAMES wine64 HINTS /usr/lib/wine /usr/lib64/wine)
else()
  find_program(LOADKQ_WINE_LOADER NAMES wine HINTS /usr/lib/wine /usr/lib32/wine)
endif()
if(LOADKQ_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${LOADKQ_WINE_LOADER})
endif()
