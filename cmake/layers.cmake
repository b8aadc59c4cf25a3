# One library per folder of src/, and what each may include.
#
#   defmorph_library(<folder> [SOURCES <file>...] [USES <folder or header>...])
#
# makes the library defmorph_<folder, "/" as "_"> of the folder's SOURCES
# (header only without them), linked to the library of each folder USES
# names. USES is also all that the folder's files may include besides their
# own headers: a folder stands for every header in it, a header path for
# that header alone (a core folder takes only the roles of the seam it
# needs). The build checks every include of the folder against it before
# compiling anything (cmake/check_includes.cmake), so an include against the
# layers fails the build with its file and header named.

function(defmorph_layer_check folder uses)
  string(REPLACE "/" "_" name ${folder})
  file(GLOB files CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cc)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/layers)
  set(stamp ${PROJECT_BINARY_DIR}/layers/${name}.checked)
  string(REPLACE ";" "," uses_list "${uses}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/src -DFOLDER=${folder}
      -DUSES=${uses_list} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of src/${folder}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY DEFMORPH_LAYER_STAMPS ${stamp})
endfunction()

function(defmorph_library folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  set(links "")
  foreach(use ${ARG_USES})
    if(use MATCHES "\\.h$")
      get_filename_component(use ${use} DIRECTORY)
    endif()
    string(REPLACE "/" "_" used ${use})
    list(APPEND links defmorph_${used})
  endforeach()
  list(REMOVE_DUPLICATES links)
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${folder}/)
    add_library(defmorph_${name} STATIC ${ARG_SOURCES})
    target_include_directories(defmorph_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(defmorph_${name} PUBLIC ${links})
    defmorph_target_options(defmorph_${name})
    defmorph_hardened(defmorph_${name})
  else()
    add_library(defmorph_${name} INTERFACE)
    target_include_directories(defmorph_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(defmorph_${name} INTERFACE ${links})
  endif()
  add_dependencies(defmorph_${name} defmorph_layers)
  defmorph_layer_check(${folder} "${ARG_USES}")
endfunction()

# After the last library, in the same directory as the libraries: the check
# that each of them waits for.
function(defmorph_layers_done)
  get_property(stamps GLOBAL PROPERTY DEFMORPH_LAYER_STAMPS)
  add_custom_target(defmorph_layers DEPENDS ${stamps})
endfunction()
