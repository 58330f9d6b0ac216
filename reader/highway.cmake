# Sets KQ3_HAVE_HIGHWAY when Highway's headers (Debian libhwy-dev) are there. Only the headers
# are used: the kernels are chosen for the CPU by the reader itself, so libkq3 needs no
# Highway library at run time.
if(NOT DEFINED CACHE{KQ3_HAVE_HIGHWAY})
  include(CheckIncludeFileCXX)
  check_include_file_cxx(hwy/highway.h KQ3_HIGHWAY_HEADERS)
  set(KQ3_HAVE_HIGHWAY ${KQ3_HIGHWAY_HEADERS} CACHE BOOL "Vector sample conversion with Highway")
  if(NOT KQ3_HAVE_HIGHWAY)
    message(STATUS "Highway headers (libhwy-dev) not found: sample conversion is scalar")
  endif()
endif()
