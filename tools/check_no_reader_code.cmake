# Fails when the kq3 binary TOOL holds code of the .kq3 reader or writer itself: the tool must
# reach files only through libkq3.so and libLoadKq.so. Of the reader's namespace only the
# atomic-replace helper, which the tool uses for its text output, may be linked in.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -C --defined-only ${TOOL} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${TOOL}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(foreign "")
foreach(line IN LISTS lines)
  # Every name of the reader's namespace in the line, template arguments included.
  string(REGEX MATCHALL "kq3::[(A-Za-z_][A-Za-z_0-9]*" names "${line}")
  foreach(name IN LISTS names)
    if(NOT name STREQUAL "kq3::AtomicFile" AND NOT name STREQUAL "kq3::(anonymous")
      list(APPEND foreign "${name}")
    endif()
  endforeach()
endforeach()
if(foreign)
  list(REMOVE_DUPLICATES foreign)
  message(FATAL_ERROR "kq3 links reader code of its own: ${foreign}")
endif()
