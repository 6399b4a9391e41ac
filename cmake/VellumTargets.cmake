# Helpers that give every library and test program the same shape:
#   libs/<name>/include/vellum/<name>/*.hpp, libs/<name>/src/*.cpp, libs/<name>/tests/*_test.cpp

set(VELLUM_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(VELLUM_WERROR)
  list(APPEND VELLUM_WARNINGS -Werror)
endif()

# Precompiled headers: the standard library's headers most sources include, and GoogleTest's
# for the test programs, are compiled once per build and reused by every target of their kind,
# instead of being read again by each of the build's translation units (about three seconds of
# each). GCC takes a precompiled header only from a compile with the same code-generation
# settings, so there is one for the libraries (position-independent code) and one for the test
# programs (position-independent executables, their own optimisation level); -Winvalid-pch with
# the warnings as errors stops a build that could not use one.
option(VELLUM_PCH "Compile the common headers once for all libraries and for all test programs" ON)
set(VELLUM_PCH_HEADERS <algorithm> <array> <cmath> <cstddef> <cstdint> <expected> <filesystem>
    <functional> <limits> <map> <memory> <optional> <span> <string> <string_view> <utility> <vector>)
if(VELLUM_PCH)
  add_library(vellum_library_pch STATIC "${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp")
  target_compile_options(vellum_library_pch PRIVATE ${VELLUM_WARNINGS})
  # Every user of a precompiled header compiles with -pthread (it defines a macro the headers
  # read), which some libraries get from their packages' flags anyway.
  target_compile_options(vellum_library_pch PRIVATE -pthread)
  target_precompile_headers(vellum_library_pch PRIVATE ${VELLUM_PCH_HEADERS})
endif()

# vellum_use_pch(<target> LIBRARY|TESTS): the target compiles with the shared precompiled header
# of its kind.
function(vellum_use_pch target kind)
  if(NOT VELLUM_PCH)
    return()
  endif()
  if(kind STREQUAL "TESTS")
    if(NOT TARGET vellum_test_pch)
      add_executable(vellum_test_pch "${PROJECT_SOURCE_DIR}/cmake/pch_main.cpp")
      target_compile_options(vellum_test_pch PRIVATE ${VELLUM_WARNINGS} ${VELLUM_TEST_OPTIMIZATION})
      target_compile_options(vellum_test_pch PRIVATE -pthread)
      target_link_libraries(vellum_test_pch PRIVATE GTest::gtest)
      target_precompile_headers(vellum_test_pch PRIVATE ${VELLUM_PCH_HEADERS} <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} REUSE_FROM vellum_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM vellum_library_pch)
  endif()
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# vellum_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(vellum_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(vellum_${name} STATIC ${ARG_SOURCES})
  add_library(vellum::${name} ALIAS vellum_${name})
  target_include_directories(vellum_${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                            PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_compile_options(vellum_${name} PRIVATE ${VELLUM_WARNINGS})
  target_link_libraries(vellum_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vellum_use_pch(vellum_${name} LIBRARY)
endfunction()

# The test programs' own sources may compile at another optimisation level than the libraries
# they test: most of their compile time goes on optimising test bodies, which run little code of
# their own (the CI presets set it; empty: the build type's level).
set(VELLUM_TEST_OPTIMIZATION "" CACHE STRING "Optimisation flag of the test programs' own sources (-Og, say); empty: the build type's")

# The tests that open files of every size, save, split, merge and export: scripts/test runs them
# again with the working copies and the documents on different file systems (docs/conventions.md,
# "Test folders"), selected by the label "across-file-systems". Per test program, the GoogleTest
# filter of its tests that carry the label ("*": all of them).
set(VELLUM_ACROSS_FILE_SYSTEMS
  "session=*" "services=*" "services_crash=*" "commands=*"
  "commands_dispatch=CommandsTest.DocumentLifeCycle:CommandsTest.ProtectedCopy:CommandsTest.XfdfThroughFiles:PageCommandsTest.*:ExportCommandsTest.*:FlowCommands.*:Sizes/LargeFiles.*:Corpus/ProtectedCorpusFile.*:SmallRuntimeFolder.*")

# The tests the sanitizer build leaves out, per test program (a GoogleTest filter), each with its
# reason; the main build runs them.
set(VELLUM_NOT_UNDER_SANITIZERS
  # They start the command driver under an address-space limit, which a program built with
  # AddressSanitizer cannot start under: its shadow memory alone reserves terabytes.
  "commands_dispatch=MemoryAfterClose.*:RequestBounds.TheLargestRequestsTakeNoGigabytes:DecodingBounds.*")

# vellum_filter_of(<out> <name> <entries>...): the GoogleTest filter that a "<name>=<filter>"
# entry of the list gives the test program <name>; empty when none does.
function(vellum_filter_of out name)
  set(found "")
  foreach(entry ${ARGN})
    if(entry MATCHES "^${name}=(.*)$")
      set(found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# vellum_tests(<name> SOURCES ... [DEPS ...]): one GoogleTest program per library.
function(vellum_tests name)
  if(NOT VELLUM_BUILD_TESTS)
    return()
  endif()
  if(VELLUM_TESTS_ONLY AND NOT name IN_LIST VELLUM_TESTS_ONLY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(vellum_${name}_tests ${ARG_SOURCES})
  target_compile_options(vellum_${name}_tests PRIVATE ${VELLUM_WARNINGS} ${VELLUM_TEST_OPTIMIZATION})
  target_link_libraries(vellum_${name}_tests PRIVATE ${ARG_DEPS} vellum::testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  vellum_use_pch(vellum_${name}_tests TESTS)
  # ctest starts a test program once per test case. Under the sanitizers a program holds some
  # 360,000 relocations (the descriptors of its instrumented globals), which a position-dependent
  # program does not need: it starts in seven eighths of the time.
  if(VELLUM_SANITIZE)
    target_link_options(vellum_${name}_tests PRIVATE -no-pie)
  endif()
  # Test names carry the library as a prefix ("engine.Documents.SaveToBytes..."), so
  # `ctest -R <library>` runs one library's tests.
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}.")
  # The label goes first: the environment's list is spread over the properties that follow it.
  set(environment ENVIRONMENT "VELLUM_CORPUS_DIR=${VELLUM_CORPUS_DIR};VELLUM_PDFIUM_DIR=${VELLUM_PDFIUM_DIR}")
  vellum_filter_of(across "${name}" ${VELLUM_ACROSS_FILE_SYSTEMS})
  set(left_out "")
  if(VELLUM_SANITIZE)
    vellum_filter_of(left_out "${name}" ${VELLUM_NOT_UNDER_SANITIZERS})
  endif()
  # GoogleTest's filter: the tests to run, then after "-" those to leave out.
  if(across)
    set(filter "${across}")
    if(left_out)
      string(APPEND filter "-${left_out}")
    endif()
    gtest_discover_tests(vellum_${name}_tests ${discovery} TEST_FILTER "${filter}"
                         PROPERTIES LABELS across-file-systems ${environment})
  endif()
  if(NOT across STREQUAL "*")
    set(filter "*")
    if(across OR left_out)
      string(JOIN ":" excluded ${across} ${left_out})
      set(filter "*-${excluded}")
    endif()
    gtest_discover_tests(vellum_${name}_tests ${discovery} TEST_FILTER "${filter}" PROPERTIES ${environment})
  endif()
endfunction()

# vellum_bench(<name> SOURCES ... [DEPS ...]). The programs' own sources compile like the test
# programs' (VELLUM_TEST_OPTIMIZATION): they start our programs and the peers and time them, the
# libraries they link keep their level, and a test build's short run only reports; the release
# preset, which measures, leaves that flag empty.
function(vellum_bench name)
  if(NOT VELLUM_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(vellum_bench_${name} ${ARG_SOURCES})
  target_compile_options(vellum_bench_${name} PRIVATE ${VELLUM_WARNINGS} ${VELLUM_TEST_OPTIMIZATION})
  target_link_libraries(vellum_bench_${name} PRIVATE ${ARG_DEPS} vellum::benchsupport benchmark::benchmark)
  # scripts/bench runs every program it finds in <build>/bench.
  set_target_properties(vellum_bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  set_property(GLOBAL APPEND PROPERTY VELLUM_BENCHES vellum_bench_${name})
endfunction()
