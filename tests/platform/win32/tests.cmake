# The tests of the Windows build, run here under Wine:
#   unit     the in-process tests that hold on any host, and the Win32
#            host's own (tests/platform/win32/*_test.cc), one binary
#   program  tests/platform/win32/program_test.sh: defmorph.exe as a user runs it
#   terminal tests/platform/win32/console_test.sh: the console drawing, read
#            back cell by cell in a real console (Wine in a tmux pane)
#   root     tests/platform/win32/faults_root_test.sh: a tiny file system as a
#            drive of its own, filled by the target
# Tests that need POSIX (fork and exec, terminals, signals, root) stay with
# the Linux build.

# Without Wine or GoogleTest's source the program still builds; one test
# that always fails then stands for the suite, so `make test-windows` cannot pass.
set(DEFMORPH_GTEST_SOURCE /usr/src/googletest)
find_program(DEFMORPH_WINE NAMES wine)
if(NOT DEFMORPH_WINE OR NOT EXISTS ${DEFMORPH_GTEST_SOURCE}/CMakeLists.txt)
  set(missing "Wine or GoogleTest's source was not found, so no Windows test is built (Debian: apt-get install wine wine64 googletest)")
  message(WARNING "${missing}. The Windows program builds all the same.")
  add_test(NAME windows_tests_missing COMMAND ${CMAKE_COMMAND} -E echo "${missing}")
  set_tests_properties(windows_tests_missing PROPERTIES WILL_FAIL TRUE)
  return()
endif()
set(DEFMORPH_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(DEFMORPH_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${DEFMORPH_WINE_RUN}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
# Every test binary is started through Wine, its test discovery included.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DEFMORPH_WINE_RUN})

# GoogleTest from the source that Debian's googletest package ships, built
# with the cross compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${DEFMORPH_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

include(portable_tests.cmake)
set(DEFMORPH_WINDOWS_UNIT_TESTS ${DEFMORPH_PORTABLE_TESTS}
  layout/source_layout_test.cc
  layout/target_layout_test.cc
  valuetext/drive_names_test.cc)
file(GLOB DEFMORPH_WIN32_TESTS CONFIGURE_DEPENDS platform/win32/*_test.cc)

add_library(defmorph_test_support STATIC
  support/exact_decimal.cc
  support/grid_console.cc
  support/doc_tables.cc
  support/source_builder.cc
  support/temp_directory.cc)
target_include_directories(defmorph_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(defmorph_test_support PUBLIC defmorph_core gtest)
target_compile_definitions(defmorph_test_support PUBLIC
  DEFMORPH_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  DEFMORPH_EXAMPLES="${PROJECT_SOURCE_DIR}/examples"
  DEFMORPH_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
defmorph_target_options(defmorph_test_support)

add_executable(defmorph_tests ${DEFMORPH_WINDOWS_UNIT_TESTS} ${DEFMORPH_WIN32_TESTS})
target_link_libraries(defmorph_tests PRIVATE defmorph_test_support gtest_main)
defmorph_target_options(defmorph_tests)
gtest_discover_tests(defmorph_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS unit)

# Reads the console back after defmorph.exe has drawn on it.
add_executable(defmorph_console_probe platform/win32/console_probe.cc)
target_link_options(defmorph_console_probe PRIVATE -municode)
defmorph_target_options(defmorph_console_probe)

# Reads the version resource of a program as Explorer does.
add_executable(defmorph_version_probe platform/win32/version_probe.cc)
target_link_options(defmorph_version_probe PRIVATE -municode)
target_link_libraries(defmorph_version_probe PRIVATE version)
defmorph_target_options(defmorph_version_probe)

# The scripts run under the build's Wine, and the program test unpacks the
# Windows archive and converts with the program it holds.
set(DEFMORPH_WIN32_SCRIPT_ENVIRONMENT
  DEFMORPH_WINE_RUN=${DEFMORPH_WINE_RUN}
  WINEPREFIX=${DEFMORPH_WINE_PREFIX}
  DEFMORPH_WINDOWS_PACKAGE=${DEFMORPH_WINDOWS_PACKAGE}
  DEFMORPH_VERSION_PROBE=$<TARGET_FILE:defmorph_version_probe>)
file(GLOB DEFMORPH_WIN32_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/*_test.sh)
foreach(script ${DEFMORPH_WIN32_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  file(STRINGS ${script} label_line REGEX "^# ctest-labels:" LIMIT_COUNT 1)
  string(REGEX REPLACE "^# ctest-labels:[ ]*" "" labels "${label_line}")
  add_test(NAME win32.${name}
    COMMAND bash ${script} $<TARGET_FILE:defmorph> $<TARGET_FILE:defmorph_console_probe>)
  set_property(TEST win32.${name} PROPERTY LABELS ${labels})
  # The root test makes a Wine prefix of its own; alone, so that starting it
  # does not slow the console test beside it.
  if(labels MATCHES "root")
    set_property(TEST win32.${name} PROPERTY RUN_SERIAL TRUE)
  endif()
  set_tests_properties(win32.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
    ENVIRONMENT "${DEFMORPH_WIN32_SCRIPT_ENVIRONMENT}")
endforeach()
