# What a Windows release of a DLL or program carries besides its code: a version resource, and
# for a Release build the debug information moved into a file of its own beside it; for a DLL
# also a .def of its exports and an import library that MSVC's linker takes (made with LLVM's
# dlltool, which writes the short-import form MSVC expects, where it is installed).

find_program(LOADKQ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT LOADKQ_LLVM_DLLTOOL)
  message(STATUS "MSVC import libraries: not made (llvm-dlltool not found; Debian's llvm has it)")
endif()
find_program(LOADKQ_OBJCOPY NAMES ${LOADKQ_MINGW_TRIPLE}-objcopy objcopy)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(LOADKQ_DLLTOOL_MACHINE i386)
else()
  set(LOADKQ_DLLTOOL_MACHINE i386:x86-64)
endif()

# loadkq_windows_binary(target description): target is a DLL or a program of this project.
function(loadkq_windows_binary target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(LOADKQ_RC_NAME ${output_name})
  set(LOADKQ_RC_DESCRIPTION "${description}")
  if(type STREQUAL "SHARED_LIBRARY")
    set(LOADKQ_RC_FILE ${output_name}.dll)
    set(LOADKQ_RC_TYPE VFT_DLL)
  else()
    set(LOADKQ_RC_FILE ${output_name}.exe)
    set(LOADKQ_RC_TYPE VFT_APP)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})

  set(file_dir $<TARGET_FILE_DIR:${target}>)
  set(commands "")
  if(type STREQUAL "SHARED_LIBRARY")
    set(def ${file_dir}/${output_name}.def)
    target_link_options(${target} PRIVATE "LINKER:--output-def,${def}")
    if(LOADKQ_LLVM_DLLTOOL)
      list(APPEND commands
           COMMAND ${LOADKQ_LLVM_DLLTOOL} -m ${LOADKQ_DLLTOOL_MACHINE} -d ${def}
                   -D ${LOADKQ_RC_FILE} -l ${file_dir}/${output_name}.lib)
    endif()
  endif()
  # Release: the debug information goes into <file>.debug, which the stripped file names.
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND LOADKQ_OBJCOPY)
    set(file $<TARGET_FILE:${target}>)
    list(APPEND commands
         COMMAND ${LOADKQ_OBJCOPY} --only-keep-debug ${file} ${file}.debug
         COMMAND ${LOADKQ_OBJCOPY} --strip-all ${file}
         COMMAND ${CMAKE_COMMAND} -E chdir ${file_dir}
                 ${LOADKQ_OBJCOPY} --add-gnu-debuglink=${LOADKQ_RC_FILE}.debug ${LOADKQ_RC_FILE})
  endif()
  if(commands)
    add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
  endif()
endfunction()
