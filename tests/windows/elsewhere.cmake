# Loads LoadKq.dll by its full path from a host in another folder, as most Windows hosts do it
# (plain LoadLibraryA, no altered search path): the DLL must find kq3.dll in its own folder and
# test1 its example there. Without the reader beside it, LoadLibraryA fails instead of the
# first call. Run with cmake -DEMULATOR=... -DHOST=windows_host.exe -DLIBRARY=LoadKq.dll
# -DREADER=kq3.dll -DEXAMPLE=example.kq3 -DWORK=directory -P elsewhere.cmake.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/host" "${WORK}/libs" "${WORK}/alone")
file(COPY "${HOST}" DESTINATION "${WORK}/host")
file(COPY "${LIBRARY}" "${READER}" "${EXAMPLE}" DESTINATION "${WORK}/libs")
file(COPY "${LIBRARY}" DESTINATION "${WORK}/alone")
get_filename_component(host_name "${HOST}" NAME)
get_filename_component(library_name "${LIBRARY}" NAME)
get_filename_component(example_name "${EXAMPLE}" NAME)

# Wine's drive Z: is the POSIX root.
function(windows_path out path)
  string(REPLACE "/" "\\" windows "${path}")
  set(${out} "Z:${windows}" PARENT_SCOPE)
endfunction()
windows_path(library "${WORK}/libs/${library_name}")
windows_path(example "${WORK}/libs/${example_name}")
windows_path(alone "${WORK}/alone/${library_name}")

execute_process(COMMAND ${EMULATOR} "${WORK}/host/${host_name}" "${example}" "${library}"
                WORKING_DIRECTORY "${WORK}/host"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "host in another folder failed (${status}):\n${out}${err}")
endif()

execute_process(COMMAND ${EMULATOR} "${WORK}/host/${host_name}" "${example}" "${alone}"
                WORKING_DIRECTORY "${WORK}/host"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "LoadLibraryA\\([^)]*\\) failed")
  message(FATAL_ERROR "LoadKq.dll without kq3.dll: expected LoadLibraryA to fail, got "
                      "${status}:\n${out}${err}")
endif()
