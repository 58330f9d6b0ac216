# kq3.exe under wine: a channel exported to CSV, made into a file again by a named output and by
# standard output (which must carry the bytes unchanged), read back through standard input,
# exported again to the same text, and checked.
# -DTOOL=kq3.exe -DEMULATOR=wine -DEXAMPLE=example.kq3 -DWORK=directory
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_tool)
  cmake_parse_arguments(RUN "" "INPUT;OUTPUT" "" ${ARGN})
  set(redirect "")
  if(RUN_INPUT)
    list(APPEND redirect INPUT_FILE ${RUN_INPUT})
  endif()
  if(RUN_OUTPUT)
    list(APPEND redirect OUTPUT_FILE ${RUN_OUTPUT})
  else()
    list(APPEND redirect OUTPUT_VARIABLE shown)
  endif()
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${RUN_UNPARSED_ARGUMENTS} ${redirect}
                  ERROR_VARIABLE errors RESULT_VARIABLE status WORKING_DIRECTORY ${WORK})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kq3 ${RUN_UNPARSED_ARGUMENTS}: exit ${status}\n${errors}")
  endif()
  set(shown "${shown}" PARENT_SCOPE)
endfunction()

run_tool(names ${EXAMPLE})
if(NOT shown MATCHES "Belt Force")
  message(FATAL_ERROR "kq3 names: no \"Belt Force\" in\n${shown}")
endif()

run_tool(export ${EXAMPLE} --channels "Belt Force" -o first.csv)
set(stamp --date 01-02-2025 --time 03:04:05 --dt 0.001)
run_tool(create named.kq3 --from-csv first.csv ${stamp})
run_tool(create - --from-csv first.csv ${stamp} OUTPUT ${WORK}/piped.kq3)
file(SHA256 ${WORK}/named.kq3 named_hash)
file(SHA256 ${WORK}/piped.kq3 piped_hash)
if(NOT named_hash STREQUAL piped_hash)
  message(FATAL_ERROR "kq3 create -: standard output differs from the named file")
endif()

run_tool(info - INPUT ${WORK}/piped.kq3)
if(NOT shown MATCHES "Belt Force")
  message(FATAL_ERROR "kq3 info -: no \"Belt Force\" in\n${shown}")
endif()

run_tool(export named.kq3 -o again.csv)
file(READ ${WORK}/first.csv first)
file(READ ${WORK}/again.csv again)
if(NOT first STREQUAL again)
  message(FATAL_ERROR "kq3 export: the made file exports other text than its source")
endif()
run_tool(check named.kq3)
