# Refuses an include against the layers. Run by the build (cmake/layers.cmake)
# for one folder of src/:
#   -DROOT=<src> -DFOLDER=<folder> -DUSES=<a,b,...> -DSTAMP=<file>
# A file of FOLDER may include the headers of its own folder, of a folder
# that USES names, and a header that USES names by its path; nothing else of
# the project. A header one level down (batch/posix/x.h beside batch/) is in
# another folder. System headers, in angle brackets, are not the project's.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" uses "${USES}")
file(GLOB files ${ROOT}/${FOLDER}/*.h ${ROOT}/${FOLDER}/*.cc)
set(refused "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    get_filename_component(folder "${header}" DIRECTORY)
    if(NOT folder STREQUAL FOLDER AND NOT folder IN_LIST uses AND NOT header IN_LIST uses)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      string(APPEND refused "\n  src/${shown} includes \"${header}\"")
    endif()
  endforeach()
endforeach()
if(refused)
  string(REPLACE ";" ", " allowed "${FOLDER};${uses}")
  message(FATAL_ERROR "Includes against the layers:${refused}\n"
    "src/${FOLDER} may include only: ${allowed} (src/CMakeLists.txt)")
endif()
file(TOUCH ${STAMP})
