# Sets KQ3_HAVE_HIGHWAY when Highway (Debian libhwy-dev) is there and links for this target
# (a 32-bit or cross build may find only the host's copy).
if(NOT DEFINED CACHE{KQ3_HAVE_HIGHWAY})
  find_package(hwy CONFIG QUIET)
  set(_kq3_hwy_works OFF)
  if(TARGET hwy::hwy)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LIBRARIES hwy::hwy)
    check_cxx_source_compiles([=[
#include <hwy/highway.h>
#include <hwy/targets.h>
int main() { return hwy::SupportedTargets() == 0; }
]=] KQ3_HIGHWAY_LINKS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    set(_kq3_hwy_works ${KQ3_HIGHWAY_LINKS})
  endif()
  set(KQ3_HAVE_HIGHWAY ${_kq3_hwy_works} CACHE BOOL "Vector sample conversion with Highway")
  if(NOT KQ3_HAVE_HIGHWAY)
    message(STATUS "Highway (libhwy-dev) not found: sample conversion is scalar")
  endif()
else()
  find_package(hwy CONFIG QUIET)
endif()
