# Sets KQ3_HAVE_HIGHWAY when Highway's headers (Debian libhwy-dev) are there, and
# KQ3_HIGHWAY_INCLUDE_DIR to their folder. Only the headers are used: the kernels are chosen
# for the CPU by the reader itself, so libkq3 needs no Highway library at run time, and a
# cross build (mingw-w64) takes the same headers from its prefix (scripts/windows.sh copies
# them there). -DKQ3_USE_HIGHWAY=OFF keeps the conversion scalar.
option(KQ3_USE_HIGHWAY "Vector sample conversion with Highway's headers, where they are found" ON)
set(_found OFF)
if(KQ3_USE_HIGHWAY)
  find_path(KQ3_HIGHWAY_INCLUDE_DIR hwy/highway.h)
  if(KQ3_HIGHWAY_INCLUDE_DIR)
    set(_found ON)
  endif()
endif()
# Global, for the fuzz build; decided anew at each configure.
set(KQ3_HAVE_HIGHWAY ${_found} CACHE INTERNAL "Vector sample conversion with Highway")
unset(_found)
if(NOT KQ3_HAVE_HIGHWAY)
  message(STATUS "Highway headers (libhwy-dev) not found: sample conversion is scalar")
endif()
