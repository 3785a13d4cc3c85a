# nocteva_library(NAME DEPS...)
# One static library per folder: every *.cpp that is not a test. The folder's
# *_test.cpp files form one GoogleTest program registered with CTest.
function(nocteva_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)  # a folder whose sources are still to come
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
  if(tests)
    nocteva_tests(${name}_tests ${tests} LIBS ${name})
  endif()
endfunction()

# nocteva_tests(TARGET sources... LIBS libs...)
function(nocteva_tests target)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${target} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # Out-of-memory paths are tested by asking for impossible sizes.
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
endfunction()
