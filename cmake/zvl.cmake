# Shared build rules of the zvl_sdk libraries.

set(ZVL_WARNINGS -Wall -Wextra)
set(ZVL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(ZVL_SANITIZE)
  add_compile_options(${ZVL_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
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

# zvl_tests(<name> [LIBS <targets...>] [ENVIRONMENT <VAR=value...>])
# Builds libs/<name>/tests/*.cpp into one GoogleTest program whose tests all
# carry the ctest label <name>.
function(zvl_tests name)
  if(NOT ZVL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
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
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT 300)
endfunction()
