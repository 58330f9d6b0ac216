# Install rules: the two shared libraries, their C headers, the kq3 tool, a pkg-config file
# and a CMake package (find_package(LoadKq) gives LoadKq::LoadKq).
include(CMakePackageConfigHelpers)

set(LOADKQ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LoadKq)
set(LOADKQ_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# libLoadKq.so needs libkq3.so at run time, so the reader library goes into the export set
# too: the imported LoadKq::LoadKq then names it as a link-dependent library, which gives
# consumers the -rpath-link they need.
install(TARGETS LoadKq kq3_reader
  EXPORT LoadKqTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# test1 reads the example beside the library.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/example.kq3 DESTINATION ${CMAKE_INSTALL_BINDIR})
  # For MSVC: the .def files and import libraries (cmake/windows_binaries.cmake), with the
  # mingw-w64 import libraries in lib/.
  foreach(_dll IN ITEMS LoadKq kq3)
    install(FILES ${CMAKE_BINARY_DIR}/bin/${_dll}.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
    if(LOADKQ_LLVM_DLLTOOL)
      install(FILES ${CMAKE_BINARY_DIR}/bin/${_dll}.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
  endforeach()
  unset(_dll)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/examples/example.kq3 DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES
  ${PROJECT_SOURCE_DIR}/api/include/loadkq/loadkq.h
  ${PROJECT_SOURCE_DIR}/api/include/loadkq/loadkq_ext.h
  ${PROJECT_BINARY_DIR}/api/include/loadkq/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/loadkq)
install(FILES
  ${PROJECT_SOURCE_DIR}/reader/include/kq3/kq3.h
  ${PROJECT_SOURCE_DIR}/reader/include/kq3/kq3_api.h
  ${PROJECT_SOURCE_DIR}/reader/include/kq3/kq3_reader.h
  ${PROJECT_SOURCE_DIR}/reader/include/kq3/kq3_writer_c.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kq3)

if(TARGET kq3_tool)
  # Installed, the tool finds the libraries in lib/ beside bin/.
  file(RELATIVE_PATH _lib_from_bin "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(kq3_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_lib_from_bin}")
  unset(_lib_from_bin)
  install(TARGETS kq3_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT LoadKqTargets
  NAMESPACE LoadKq::
  FILE LoadKqTargets.cmake
  DESTINATION ${LOADKQ_CMAKE_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/LoadKqConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/LoadKqConfig.cmake
  INSTALL_DESTINATION ${LOADKQ_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/LoadKqConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/cmake/LoadKqConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/LoadKqConfigVersion.cmake
  DESTINATION ${LOADKQ_CMAKE_DIR})

# The .pc file locates the prefix from its own directory, so an install tree can be moved or
# installed with `cmake --install --prefix` elsewhere than CMAKE_INSTALL_PREFIX.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LOADKQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(LOADKQ_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(LOADKQ_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH _prefix_from_pcdir "/prefix/${LOADKQ_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" _prefix_from_pcdir "${_prefix_from_pcdir}")
  set(LOADKQ_PC_PREFIX "\${pcfiledir}/${_prefix_from_pcdir}")
  set(LOADKQ_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(LOADKQ_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  unset(_prefix_from_pcdir)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/loadkq.pc.in ${PROJECT_BINARY_DIR}/cmake/loadkq.pc @ONLY)
if(NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/loadkq.pc DESTINATION ${LOADKQ_PKGCONFIG_DIR})
endif()

# Installs this build into a scratch prefix and builds a small outside project against it,
# once through the CMake package and once through pkg-config. Not in a cross build, whose
# programs the consumer script cannot run.
if(LOADKQ_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # A sanitized library needs a sanitized program: its runtime must be loaded first.
  set(_consumer_flags "")
  if(LOADKQ_SANITIZE)
    set(_consumer_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install_consumer
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/run_consumer.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/install/consumer
                   ${PROJECT_SOURCE_DIR}/examples/example.kq3
                   "${_consumer_flags}")
  unset(_consumer_flags)
  set_tests_properties(install_consumer PROPERTIES TIMEOUT 300)
endif()
