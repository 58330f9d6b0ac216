# Warnings and sanitizers are set on each of the project's own targets, never globally, so
# that code built from elsewhere (a test framework built from source, say) keeps its own flags.
#
# loadkq_apply_project_flags() walks every directory of this source tree and gives each
# compiled target in it the project's warnings, -Werror when LOADKQ_WERROR is on, and the
# sanitizers when LOADKQ_SANITIZE is on. A target that needs flags of its own (the fuzzers,
# for instance) sets the property LOADKQ_OWN_FLAGS to TRUE and is left alone.

set(LOADKQ_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(LOADKQ_WERROR)
  list(APPEND LOADKQ_WARNING_FLAGS -Werror)
endif()
set(LOADKQ_SANITIZE_COMPILE_FLAGS "")
set(LOADKQ_SANITIZE_LINK_FLAGS "")
if(LOADKQ_SANITIZE)
  set(LOADKQ_SANITIZE_COMPILE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                                    -fno-omit-frame-pointer)
  set(LOADKQ_SANITIZE_LINK_FLAGS -fsanitize=address,undefined)
endif()

function(_loadkq_flags_for_directory directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} LOADKQ_OWN_FLAGS)
    if(own OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${LOADKQ_WARNING_FLAGS}
                                             ${LOADKQ_SANITIZE_COMPILE_FLAGS})
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY"
       OR type STREQUAL "MODULE_LIBRARY")
      target_link_options(${target} PRIVATE ${LOADKQ_SANITIZE_LINK_FLAGS})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    # Only this source tree: a directory added from elsewhere keeps its own flags.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      _loadkq_flags_for_directory("${subdirectory}")
    endif()
  endforeach()
endfunction()

function(loadkq_apply_project_flags)
  _loadkq_flags_for_directory("${PROJECT_SOURCE_DIR}")
endfunction()
