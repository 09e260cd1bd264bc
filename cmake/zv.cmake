# zv_library(NAME SOURCES ... DEPS ...): one static library per package.
function(zv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZV_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # fmt's compiled part (lib/fmtlib), for every library that formats.
  target_link_libraries(${name} PUBLIC zv_fmtlib)
endfunction()

# The tests' own code (their sources, the fake platform, the harness) is most
# of what a build compiles, and needs neither the program's optimisation nor
# its full debug information: it is built at -O0 with line tables (for the
# sanitizers' reports), so without _FORTIFY_SOURCE, which needs optimisation.
# Sources of src/ that a test compiles in keep the program's flags. A build
# of the benchmarks keeps the fake platform at the program's flags, since
# the benchmarks measure against it. In the AddressSanitizer build the tests'
# code is checked by AddressSanitizer but not by UBSan, which doubles its
# compile time and is there for the program. The ThreadSanitizer build is
# light throughout (see CMakeLists.txt).
if(ZV_SANITIZE STREQUAL "thread")
  set(ZV_TEST_CODE_OPTIONS "")
elseif(ZV_SANITIZE)
  set(ZV_TEST_CODE_OPTIONS -O0 -g1 -fno-sanitize=undefined)
else()
  set(ZV_TEST_CODE_OPTIONS -O0 -g1 -U_FORTIFY_SOURCE)
endif()

# zv_test_code(TARGET): the target's sources outside src/ are the tests' code.
function(zv_test_code target)
  if(NOT ZV_TEST_CODE_OPTIONS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    string(FIND "${path}" "${ZV_SOURCE_ROOT}/" at)
    if(NOT at EQUAL 0)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${ZV_TEST_CODE_OPTIONS})
    endif()
  endforeach()
endfunction()

# Test programs are linked with gold where it links: a third quicker than
# the default linker, and each build links some 250 of them.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold ZV_HAS_GOLD)

# zv_test(NAME SOURCES ... DEPS ... [TIMEOUT SECONDS] [THREADED]): one
# GoogleTest binary registered with CTest; each of its tests may take TIMEOUT
# seconds (120). THREADED marks the tests of code that runs threads: the
# ThreadSanitizer build (ZV_SANITIZE=thread) registers only those and builds
# the others only when asked for by name.
function(zv_test name)
  cmake_parse_arguments(ARG "THREADED" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(registered ON)
  if(ZV_SANITIZE STREQUAL "thread" AND NOT ARG_THREADED)
    set(registered OFF)
  endif()
  if(registered)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  zv_test_code(${name})
  if(ZV_HAS_GOLD)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads zv_test_crash_report)
  if(TARGET zv_tsan_options)
    target_link_libraries(${name} PRIVATE zv_tsan_options)
  endif()
  # Test binaries name the shared helpers (harness/, fakes/) from tests/.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ZV_BINARY="$<TARGET_FILE:zv>" ZV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(registered)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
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

# Libraries that Debian ships as static archives are linked from them, so that
# the loader of zv maps only libc and libm at start (libcurl and libcrypto
# are opened at run time by the commands that need them).
find_library(ZV_ZLIB_STATIC NAMES libz.a REQUIRED)
find_library(ZV_PUGIXML_STATIC NAMES libpugixml.a REQUIRED)
find_library(ZV_MINIZIP_STATIC NAMES libminizip.a REQUIRED)
find_path(ZV_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_path(ZV_PUGIXML_INCLUDE_DIR pugixml.hpp REQUIRED)
find_path(ZV_MINIZIP_INCLUDE_DIR unzip.h PATH_SUFFIXES minizip REQUIRED)
add_library(zv_static_zlib INTERFACE)
target_link_libraries(zv_static_zlib INTERFACE ${ZV_ZLIB_STATIC})
target_include_directories(zv_static_zlib INTERFACE ${ZV_ZLIB_INCLUDE_DIR})
add_library(zv_static_pugixml INTERFACE)
target_link_libraries(zv_static_pugixml INTERFACE ${ZV_PUGIXML_STATIC})
target_include_directories(zv_static_pugixml INTERFACE ${ZV_PUGIXML_INCLUDE_DIR})
# minizip's archive needs zlib after it.
add_library(zv_static_minizip INTERFACE)
target_link_libraries(zv_static_minizip INTERFACE ${ZV_MINIZIP_STATIC} zv_static_zlib)
target_include_directories(zv_static_minizip INTERFACE ${ZV_MINIZIP_INCLUDE_DIR})
