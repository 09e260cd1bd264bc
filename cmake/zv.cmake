# zv_library(NAME SOURCES ... DEPS ...): one static library per package.
function(zv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZV_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zv_test(NAME SOURCES ... DEPS ...): one GoogleTest binary registered with CTest.
function(zv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE ZV_BINARY="$<TARGET_FILE:zv>" ZV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endfunction()

# zv_command_group(NAME SOURCES ... DEPS ...): the commands of one group, a
# library of src/cmd/<group>/. Its records register themselves at start-up, so
# zv links every group whole; groups are collected in ZV_COMMAND_GROUPS. The
# kit is linked whole as well, for the records it registers itself.
function(zv_command_group name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  zv_library(zv_cmd_${name} SOURCES ${ARG_SOURCES} DEPS "$<LINK_LIBRARY:WHOLE_ARCHIVE,zv_cmd_kit>" ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZV_COMMAND_GROUPS zv_cmd_${name})
endfunction()
