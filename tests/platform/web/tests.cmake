# The tests of the web build: the in-process tests that hold on any host,
# compiled to WebAssembly like the page's module and run under node, so that
# the core is held to the same answers with the web toolchain's C++ library
# (and the pieces src/platform/web/library_gaps.h gives it). Tests that read and
# write through the host's own files stay with the other builds: the page's
# files are the chosen file and the download. The page itself, its host and
# the browsers are tested by tests/platform/web/page_test.py.

set(DEFMORPH_GTEST_SOURCE /usr/src/googletest)
find_program(DEFMORPH_NODE NAMES node nodejs)
if(NOT DEFMORPH_NODE OR NOT EXISTS ${DEFMORPH_GTEST_SOURCE}/CMakeLists.txt)
  set(missing "node or GoogleTest's source was not found, so no web unit test is built (Debian: apt-get install nodejs googletest)")
  message(WARNING "${missing}. The page builds all the same.")
  add_test(NAME web_tests_missing COMMAND ${CMAKE_COMMAND} -E echo "${missing}")
  set_tests_properties(web_tests_missing PROPERTIES WILL_FAIL TRUE)
  return()
endif()
# This toolchain's loader takes node's fetch for a browser's and fails to
# fetch the module from a path; without it, node reads the file.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DEFMORPH_NODE} --no-experimental-fetch)

# GoogleTest from the source Debian's googletest package ships, with the
# same exceptions as the code it tests.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${DEFMORPH_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

include(portable_tests.cmake)

add_library(defmorph_test_support STATIC
  support/exact_decimal.cc
  support/grid_console.cc
  support/source_builder.cc
  support/temp_directory.cc)
target_include_directories(defmorph_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(defmorph_test_support PUBLIC defmorph_core gtest)
target_compile_definitions(defmorph_test_support PUBLIC
  DEFMORPH_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  DEFMORPH_EXAMPLES="${PROJECT_SOURCE_DIR}/examples"
  DEFMORPH_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
defmorph_target_options(defmorph_test_support)

add_executable(defmorph_tests ${DEFMORPH_PORTABLE_TESTS})
target_link_libraries(defmorph_tests PRIVATE defmorph_test_support gtest_main)
# Under node, with the machine's own files for the test data.
target_link_options(defmorph_tests PRIVATE -sENVIRONMENT=node -sNODERAWFS=1
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB)
defmorph_target_options(defmorph_tests)
gtest_discover_tests(defmorph_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS unit)
