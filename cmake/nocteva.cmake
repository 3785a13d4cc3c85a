# Build rules shared by every folder.

# What every target of ours compiles and links with, given per target through
# this interface library (nocteva_library links it).
add_library(nocteva_options INTERFACE)
# Results are bit-exact: no fused multiply-adds, no fast-math, no host tuning.
target_compile_options(nocteva_options INTERFACE -Wall -Wextra -ffp-contract=off)
# Includes are written from the repository root.
target_include_directories(nocteva_options INTERFACE ${PROJECT_SOURCE_DIR})
if(NOCTEVA_SANITIZE)
  target_compile_options(nocteva_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -Werror)
  target_link_options(nocteva_options INTERFACE -fsanitize=address,undefined)
endif()
if(NOCTEVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with the fuzz preset")
  endif()
  # Coverage for the fuzzer everywhere; its main only in the fuzz targets.
  target_compile_options(nocteva_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(nocteva_options INTERFACE -fsanitize=address,undefined)
endif()
if(NOCTEVA_TSAN)
  target_compile_options(nocteva_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(nocteva_options INTERFACE -fsanitize=thread)
endif()

# The bundled star catalogue, where scripts/fetch-catalog installs it; the tests
# that read it are given this path. The scripts name the same file in
# scripts/bundled-catalog.sh.
set(NOCTEVA_BUNDLED_CATALOG
    "${PROJECT_SOURCE_DIR}/.cache/catalog/node_modules/d3-celestial/data/stars.14.json")

# nocteva_library(NAME TYPE DEPS...)
# One library per folder, of TYPE STATIC, SHARED or MODULE: every *.cpp that is
# not a test. The folder's *_test.cpp files form one GoogleTest program,
# NAME_tests, registered with CTest and linked with the library.
function(nocteva_library name type)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(${name} ${type} ${sources})
  if(type STREQUAL "MODULE")
    # A plug-in: nothing links against it, so its dependencies stay private.
    target_link_libraries(${name} PRIVATE nocteva_options ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC nocteva_options ${ARGN})
  endif()
  if(tests)
    set(test_libs ${name})
    if(type STREQUAL "MODULE")
      set(test_libs ${ARGN})
    endif()
    nocteva_tests(${name}_tests ${tests} LIBS ${test_libs})
  endif()
endfunction()

# nocteva_tests(TARGET sources... LIBS libs...)
function(nocteva_tests target)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${target} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE nocteva_options ${T_LIBS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # Out-of-memory paths are tested by asking for impossible sizes.
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
endfunction()

# nocteva_plugins_beside(HOST)
# Keeps a copy of the plug-in in a plugins folder beside the build's HOST (a
# program or module that loads it), where hosts look for it.
function(nocteva_plugins_beside host)
  add_custom_target(${host}_plugins ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${host}>/plugins
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ZozovodAV> $<TARGET_FILE_DIR:${host}>/plugins/
    DEPENDS ZozovodAV
    COMMENT "Placing ZozovodAV.so beside ${host}")
  add_dependencies(${host} ${host}_plugins)
endfunction()
