# Installs the build into a fresh prefix, checks the package's files, then
# builds and runs a C host (through pkg-config) and a C++ host (through
# find_package) against that prefix alone: no rpath, and LD_LIBRARY_PATH
# names only the prefix's library folder.
#
# cmake -DBUILD_DIR= -DWORK_DIR= -DHOSTS_DIR= -DEXAMPLES_DIR= -DC_COMPILER= -DCXX_COMPILER=
#       -DGENERATOR= -DVERSION= -DSOVERSION= [-DSANITIZE= -DKEEP_GL_DRIVER=] -P consumer_test.cmake

function(run)
  cmake_parse_arguments(ARG "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARG_COMMAND}\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    string(STRIP "${out}" out)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The package's files.
file(GLOB libraries ${prefix}/lib*/libzvl_sdk.so ${prefix}/lib/*/libzvl_sdk.so)
list(LENGTH libraries count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one installed libzvl_sdk.so, found: ${libraries}")
endif()
get_filename_component(libdir ${libraries} DIRECTORY)
foreach(file libzvl_sdk.so.${SOVERSION} libzvl_sdk.so.${VERSION} zvl-resources/resources-versions.txt
    pkgconfig/zvl_sdk.pc cmake/zvl_sdk/zvl_sdkConfig.cmake cmake/zvl_sdk/zvl_sdkConfigVersion.cmake)
  if(NOT EXISTS ${libdir}/${file})
    message(FATAL_ERROR "not installed: ${libdir}/${file}")
  endif()
endforeach()
foreach(header zvl/c_api.h zvl/sdk_export.h zvl/interfaces/utility_manager.hpp zvl/interfaces/frame_data.hpp
    zvl/full_image.hpp zvl/image_factories.hpp zvl/msl_compiler.hpp)
  if(NOT EXISTS ${prefix}/include/${header})
    message(FATAL_ERROR "header not installed: ${header}")
  endif()
endforeach()
# Static libraries, test and benchmark programs stay in the build.
file(GLOB_RECURSE strays RELATIVE ${prefix} ${prefix}/*.a ${prefix}/*_tests ${prefix}/bench_* ${prefix}/*test_support*)
if(strays)
  message(FATAL_ERROR "installed but not part of the package: ${strays}")
endif()
find_program(READELF readelf REQUIRED)
run(COMMAND ${READELF} -d ${libdir}/libzvl_sdk.so.${VERSION} OUTPUT dynamic)
if(NOT dynamic MATCHES "Library soname: \\[libzvl_sdk\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "SONAME is not libzvl_sdk.so.${SOVERSION}:\n${dynamic}")
endif()
if(dynamic MATCHES "R(UN)?PATH")
  message(FATAL_ERROR "the installed library carries a run path:\n${dynamic}")
endif()

set(flags)
set(cxx_host_options)
if(SANITIZE STREQUAL "thread")
  set(flags -fsanitize=thread)
elseif(SANITIZE)
  set(flags -fsanitize=address,undefined)
endif()
if(SANITIZE)
  # The C++ host makes a GL context: it keeps Mesa's driver loaded as the
  # build's own programs do under the sanitizers.
  list(APPEND cxx_host_options -DKEEP_GL_DRIVER=${KEEP_GL_DRIVER} -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
set(env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir})

# The C host, through pkg-config with the prefix's .pc file only.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${libdir}/pkgconfig PKG_CONFIG_PATH= ${PKG_CONFIG})
run(COMMAND ${pc} --modversion zvl_sdk OUTPUT modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config --modversion zvl_sdk gave \"${modversion}\", not ${VERSION}")
endif()
run(COMMAND ${pc} --cflags --libs zvl_sdk OUTPUT pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(COMMAND ${C_COMPILER} -std=c11 -Wall -Wextra -pedantic -Werror ${flags} ${HOSTS_DIR}/host.c ${pc_flags}
  -o ${WORK_DIR}/c_host)
run(COMMAND ${env} ${WORK_DIR}/c_host ${libdir}/zvl-resources OUTPUT c_output)
if(NOT c_output MATCHES "^zvl_sdk ${VERSION}")
  message(FATAL_ERROR "the C host printed: ${c_output}")
endif()

# The C++ host, through find_package with the prefix only. It also compiles
# a unit that includes every installed header, so none of them needs a
# header the package lacks.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*.h ${prefix}/include/*.hpp)
set(all_headers "// Every installed header.\n")
foreach(header IN LISTS headers)
  string(APPEND all_headers "#include <${header}>\n")
endforeach()
file(WRITE ${WORK_DIR}/all_headers.cpp "${all_headers}")
run(COMMAND ${CMAKE_COMMAND} -S ${HOSTS_DIR}/cxx -B ${WORK_DIR}/cxx -G ${GENERATOR}
  -DALL_HEADERS=${WORK_DIR}/all_headers.cpp -DEXAMPLES_DIR=${EXAMPLES_DIR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_SKIP_RPATH=ON
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCMAKE_CXX_FLAGS=${flags}" ${cxx_host_options})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cxx)
# The C++ host draws the example face effect.
run(COMMAND ${env} ${WORK_DIR}/cxx/cxx_host ${EXAMPLES_DIR}/effects/face OUTPUT cxx_output)
if(NOT cxx_output MATCHES "^zvl_sdk ${VERSION}")
  message(FATAL_ERROR "the C++ host printed: ${cxx_output}")
endif()
message(STATUS "C host: ${c_output}")
message(STATUS "C++ host: ${cxx_output}")
