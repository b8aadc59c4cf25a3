# The program compiled from a profile of its own conversions. A build of the
# same sources with counters in them (under the build tree, in
# profile/build) converts every golden source, and the product's code is
# then compiled with what that counted: the paths a conversion takes laid
# out together and its branches ordered for them. A cold process spends
# much of its time fetching code, so this pays at every size.
#
# GCC on Linux only; the sanitizer, fuzzing, Windows and web builds go
# without. The counted build names its profile files after its objects'
# paths below its own tree (-fprofile-prefix-path), so that the product's
# objects, at the same paths below this tree, find them, and it includes
# the headers through this build's include roots, so that their functions
# are the same to both.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND NOT CMAKE_CROSSCOMPILING AND NOT DEFMORPH_SANITIZE AND NOT DEFMORPH_FUZZ)
  set(defmorph_profile_default ON)
else()
  set(defmorph_profile_default OFF)
endif()
option(DEFMORPH_PROFILE "Compile the program from a profile of its own conversions"
  ${defmorph_profile_default})
# Set by the profiled build for the counted one: where its counters go.
set(DEFMORPH_PROFILE_GENERATE "" CACHE PATH "Internal: the counted build's profile directory")
mark_as_advanced(DEFMORPH_PROFILE_GENERATE)

set(DEFMORPH_PROFILE_DIR ${CMAKE_BINARY_DIR}/profile/data)
set(DEFMORPH_PROFILE_STAMP ${CMAKE_BINARY_DIR}/profile/trained.stamp)

if(DEFMORPH_PROFILE AND NOT DEFMORPH_PROFILE_GENERATE)
  include(ExternalProject)
  set(counted ${CMAKE_BINARY_DIR}/profile/build)
  ExternalProject_Add(defmorph_counted_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${counted}
    CMAKE_CACHE_ARGS
      -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
      -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}
      -DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}
      -DCMAKE_CXX_FLAGS_RELEASE:STRING=${CMAKE_CXX_FLAGS_RELEASE}
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=${CMAKE_CXX_FLAGS_RELWITHDEBINFO}
      -DCMAKE_CXX_FLAGS_DEBUG:STRING=${CMAKE_CXX_FLAGS_DEBUG}
      -DDEFMORPH_TESTS:BOOL=OFF
      -DDEFMORPH_PROFILE:BOOL=OFF
      -DDEFMORPH_PROFILE_GENERATE:PATH=${DEFMORPH_PROFILE_DIR}
      -DDEFMORPH_INCLUDE_ROOTS:PATH=${CMAKE_BINARY_DIR}/src/include-roots
    BUILD_BYPRODUCTS ${counted}/defmorph
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  add_custom_command(OUTPUT ${DEFMORPH_PROFILE_STAMP}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${counted}/defmorph -DPROFILE=${DEFMORPH_PROFILE_DIR}
      -DSOURCES=${PROJECT_SOURCE_DIR}/tests/golden -DWORK=${CMAKE_BINARY_DIR}/profile/run
      -DSTAMP=${DEFMORPH_PROFILE_STAMP} -P ${PROJECT_SOURCE_DIR}/cmake/train_profile.cmake
    DEPENDS ${counted}/defmorph ${PROJECT_SOURCE_DIR}/cmake/train_profile.cmake
    COMMENT "Counting conversions of the golden sources for the profile")
  add_custom_target(defmorph_profile DEPENDS ${DEFMORPH_PROFILE_STAMP})
  add_dependencies(defmorph_profile defmorph_counted_build)
endif()

# Compiles `target`, a library or program of the product, with counters or
# from the profile, as this build does.
function(defmorph_profiled target)
  if(DEFMORPH_PROFILE_GENERATE)
    target_compile_options(${target} PRIVATE -fprofile-generate -fprofile-update=single
      -fprofile-dir=${DEFMORPH_PROFILE_GENERATE} -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    target_link_options(${target} PUBLIC -fprofile-generate)
  elseif(DEFMORPH_PROFILE)
    target_compile_options(${target} PRIVATE -fprofile-use -fprofile-dir=${DEFMORPH_PROFILE_DIR}
      -fprofile-prefix-path=${CMAKE_BINARY_DIR} -Wno-missing-profile -Wno-coverage-mismatch)
    add_dependencies(${target} defmorph_profile)
    # A new profile compiles the product again.
    get_target_property(sources ${target} SOURCES)
    set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${DEFMORPH_PROFILE_STAMP})
  endif()
endfunction()
