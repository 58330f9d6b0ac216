# Unpacks the Windows package into an empty folder and runs from there, under wine, a host of
# each architecture (in a folder of its own, loading the package's LoadKq.dll by its full
# path) and each kq3.exe. Also checks what the package holds and what it must not hold.
# cmake -DPACKAGE=LoadKq-V-windows.zip -DWORK=dir -DHOST_x86=windows_host.exe
#       -DHOST_x64=windows_host.exe "-DEMULATOR_x86=..." "-DEMULATOR_x64=..." -P package_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${PACKAGE}" WORKING_DIRECTORY "${WORK}/unpacked"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${PACKAGE}")
endif()
file(GLOB top "${WORK}/unpacked/*")
list(LENGTH top count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the package should hold one folder, holds: ${top}")
endif()
set(root "${top}")

set(required include/loadkq/loadkq.h include/loadkq/loadkq_ext.h include/loadkq/version.h
             include/kq3/kq3_reader.h docs/windows.md)
foreach(arch x86 x64)
  foreach(file bin/LoadKq.dll bin/kq3.dll bin/kq3.exe bin/example.kq3 lib/LoadKq.def
               lib/kq3.def lib/LoadKq.lib lib/kq3.lib)
    list(APPEND required ${arch}/${file})
  endforeach()
endforeach()
foreach(file IN LISTS required)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "the package has no ${file}")
  endif()
endforeach()
# None of the POSIX pieces: no shell command, Python package, completion, manual page or .pc.
file(GLOB_RECURSE everything RELATIVE "${root}" "${root}/*")
foreach(file IN LISTS everything)
  if(file MATCHES "(^|/)(share|site-packages|man1?|pkgconfig)/|\\.(so|py|pc|debug)$|/bin/loadkq$")
    message(FATAL_ERROR "the package holds a piece that is not for Windows: ${file}")
  endif()
endforeach()

function(windows_path out path)
  string(REPLACE "/" "\\" windows "${path}")
  set(${out} "Z:${windows}" PARENT_SCOPE)
endfunction()

foreach(arch x86 x64)
  set(emulator ${EMULATOR_${arch}})
  set(host ${HOST_${arch}})
  get_filename_component(host_name "${host}" NAME)
  file(MAKE_DIRECTORY "${WORK}/host-${arch}")
  file(COPY "${host}" DESTINATION "${WORK}/host-${arch}")
  windows_path(library "${root}/${arch}/bin/LoadKq.dll")
  windows_path(example "${root}/${arch}/bin/example.kq3")
  execute_process(COMMAND ${emulator} "${WORK}/host-${arch}/${host_name}" "${example}" "${library}"
                  WORKING_DIRECTORY "${WORK}/host-${arch}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${arch} host on the unpacked package failed (${status}):\n${out}${err}")
  endif()
  execute_process(COMMAND ${emulator} "${root}/${arch}/bin/kq3.exe" info "${example}"
                  WORKING_DIRECTORY "${WORK}/host-${arch}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "channels: +12")
    message(FATAL_ERROR "${arch} kq3.exe info on the unpacked package failed (${status}):\n"
                        "${out}${err}")
  endif()
  message(STATUS "${arch}: host and kq3.exe ran from the unpacked package")
endforeach()
