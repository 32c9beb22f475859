# Shared build rules of the zvl_sdk libraries.

# Warnings are errors in the project's own code; third-party headers come in
# as system headers and stay quiet.
set(ZVL_WARNINGS -Wall -Wextra -Werror)
# ZVL_SANITIZE: ON (or any true value) builds with the address and
# undefined-behaviour sanitizers, "thread" with ThreadSanitizer.
# Tests play sound on OpenAL's null device or on a loopback device of their
# own, never through the machine's sound server.
set(ZVL_TEST_ENVIRONMENT ALSOFT_DRIVERS=null)
set(ZVL_TSAN_EXCLUDED_TESTS)
if(ZVL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Races whose both sides lie in uninstrumented libraries are suppressed;
  # a report fails the test (the sanitizer's exit code).
  list(APPEND ZVL_TEST_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp second_deadlock_stack=1")
  # JavaScriptCore's concurrent collector stops the script thread with a
  # signal, which the sanitizer may hold back for good: a script that keeps
  # the collector busy then hangs its test. The collector runs on the script
  # thread instead.
  list(APPEND ZVL_TEST_ENVIRONMENT JSC_useConcurrentGC=false)
  # JavaScriptCore's collector suspends its threads with signals, which
  # hangs under the sanitizer: the script engine's tests are not built here.
  set(ZVL_TSAN_EXCLUDED_TESTS js_engine)
elseif(ZVL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Leaks inside uninstrumented libraries (the GL driver) are suppressed; a
  # leak in our code still fails the test.
  list(APPEND ZVL_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  # GCC 12's runtime guesses the bounds of a thread's dynamic TLS block from
  # a glibc header it no longer writes; a block that happens to start 16
  # bytes into a page gets bounds read from unrelated memory, and the leak
  # check then crashes at exit ("Tracer caught signal 11"). The blocks come
  # from malloc, so the check still reaches what they point to.
  list(APPEND ZVL_TEST_ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()
# ZVL_FUZZ (clang only, with the address and undefined-behaviour
# sanitizers) instruments every library for libFuzzer's coverage; the fuzz
# targets (fuzz/) link the engine.
if(ZVL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT ZVL_SANITIZE OR ZVL_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "ZVL_FUZZ needs clang and ZVL_SANITIZE=ON (scripts/fuzz.sh sets both)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
# With a sanitizer's checks inlined, or with the inlining of -O3 (Release),
# GCC's flow warnings see sizes and states no path can reach inside the
# standard library's string, vector and regex code: they stay warnings there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND (ZVL_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Release"))
  list(APPEND ZVL_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=maybe-uninitialized)
endif()

set(ZVL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set_property(GLOBAL PROPERTY ZVL_ALL_LIBRARIES "")

# zvl_library(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Builds libs/<name> into the static library zvl_<name>. Sources are every
# .cpp/.c below the folder except tests/ and bench/; the folder itself is the
# include root, so headers are reached as <zvl/<name>/...>.
function(zvl_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "^${dir}/(tests|bench)/")
  add_library(zvl_${name} STATIC ${srcs})
  target_include_directories(zvl_${name} PUBLIC ${dir} ${ZVL_GENERATED_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(zvl_${name} PRIVATE ${ZVL_WARNINGS})
  target_link_libraries(zvl_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZVL_ALL_LIBRARIES zvl_${name})
endfunction()

# zvl_tests(<name> [LIBS <targets...>] [ENVIRONMENT <VAR=value...>]
#           [EXCLUDE <subfolders...>])
# Builds libs/<name>/tests/*.cpp into one GoogleTest program whose tests all
# carry the ctest label <name>. Subfolders of tests/ named in EXCLUDE hold
# programs of their own and are left out.
function(zvl_tests name)
  if(NOT ZVL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT;EXCLUDE" ${ARGN})
  if(name IN_LIST ZVL_TSAN_EXCLUDED_TESTS)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${excluded}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_include_directories(${name}_tests PRIVATE ${dir})
  target_compile_options(${name}_tests PRIVATE ${ZVL_WARNINGS})
  target_compile_definitions(${name}_tests PRIVATE ZVL_TEST_DATA_DIR="${dir}/data"
    ZVL_BUILTIN_RESOURCES_DIR="${CMAKE_BINARY_DIR}/sdk/zvl-resources")
  # Tests may point the resource manager at the build tree's built-in
  # resources (they are not beside the library in a test program).
  add_dependencies(${name}_tests zvl_builtin_resources)
  target_link_libraries(${name}_tests PRIVATE zvl_${name} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  zvl_discover_tests(${name}_tests LABELS ${name} ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# zvl_discover_tests(<target> LABELS <labels...> [ENVIRONMENT <VAR=value...>]
#                    [TIMEOUT <seconds>] [PREFIX <text>])
# Registers every GoogleTest case of <target> as its own ctest test with the
# labels, the environment and the time limit (300 s unless given), its name
# preceded by the prefix when given.
# gtest_discover_tests flattens list-valued PROPERTIES (an empty value
# vanishes and shifts the pairs, two labels become a label and a property
# name), so it is given single values only: the first label, the time limit
# and a lone environment entry. The whole lists are set by a script of our
# own that ctest reads after the discovered tests; it reaches every test but
# those whose names hold square brackets, which discovery leaves out of its
# list.
function(zvl_discover_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;PREFIX" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "zvl_discover_tests(${target}): every test needs a label")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ZVL_SANITIZE STREQUAL "thread")
    # ThreadSanitizer runs the same work five to fifteen times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  list(APPEND ARG_ENVIRONMENT ${ZVL_TEST_ENVIRONMENT})
  list(GET ARG_LABELS 0 first_label)
  set(single LABELS ${first_label} TIMEOUT ${ARG_TIMEOUT})
  list(LENGTH ARG_ENVIRONMENT environment_count)
  if(environment_count EQUAL 1)
    list(APPEND single ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS
    TEST_PREFIX "${ARG_PREFIX}" PROPERTIES ${single})
  set(properties "LABELS [==[${ARG_LABELS}]==] TIMEOUT ${ARG_TIMEOUT}")
  if(ARG_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(CONFIGURE OUTPUT ${script} CONTENT
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\nendif()\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
