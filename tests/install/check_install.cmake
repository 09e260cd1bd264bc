# cmake --install of the build folder BUILD into a fresh PREFIX lays out the
# program, which runs from there, every manual page the build wrote, and the
# bash completion where bash-completion looks for it.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}.home)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${PREFIX}.home ${PREFIX}/bin/zv version
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^zv version ")
  message(FATAL_ERROR "the installed zv did not run: ${status} ${out}")
endif()

file(GLOB built RELATIVE ${MAN_PAGES} ${MAN_PAGES}/*.1)
file(GLOB installed RELATIVE ${PREFIX}/share/man/man1 ${PREFIX}/share/man/man1/*)
list(SORT built)
list(SORT installed)
if(NOT built OR NOT built STREQUAL installed)
  message(FATAL_ERROR "manual pages built: ${built}\ninstalled: ${installed}")
endif()
foreach(page zv.1 zv-projects-list.1 zv-upload-start.1)
  if(NOT page IN_LIST installed)
    message(FATAL_ERROR "no manual page ${page}")
  endif()
endforeach()

set(completion ${PREFIX}/share/bash-completion/completions/zv)
if(NOT EXISTS ${completion})
  message(FATAL_ERROR "no bash completion at ${completion}")
endif()
file(STRINGS ${completion} registered REGEX "^complete .* '?zv'?$")
if(NOT registered)
  message(FATAL_ERROR "${completion} does not register a completion for zv")
endif()
