# What an installation holds beside the programs, and the packages made of
# it. `make package` -> build/defmorph_<version>_<arch>.deb with
#   /usr/bin/<program>                                for each program below
#   /usr/share/man/man1/<program>.1.gz                from docs/<program>.1
#   /usr/share/doc/defmorph/{README.md.gz,changelog.gz,copyright}
#   /usr/share/doc/defmorph/docs/<document>.gz        the user's documents README names
#   /usr/share/lintian/overrides/defmorph             in the package only
# and the control field Built-Using for the runtimes linked into them.
# `make windows-package` -> build-windows/defmorph-<version>-win64.zip
# (cmake/windows_package.cmake).

# The programs installed and packaged, each with its manual page in docs/
# and a line for its Windows version resource.
set(DEFMORPH_PROGRAMS defmorph)
if(TARGET defmorph-batch)
  list(APPEND DEFMORPH_PROGRAMS defmorph-batch)
endif()
set(DEFMORPH_DESCRIPTION_defmorph "Convert Pelk .DEF files to XOLT-PC 17.5")
# The documents of docs/ that README sends its reader to (the guide to
# building and testing among them); each package holds them beside README,
# in a folder docs/ of its own.
set(DEFMORPH_USER_DOCS browser.md contributing.md error-codes.md windows.md)

include(GNUInstallDirs)
install(TARGETS ${DEFMORPH_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  include(cmake/windows_package.cmake)
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# Manual pages and documents are installed compressed, without a name or
# time stamp in the gzip header, so that the same sources give the same bytes.
function(defmorph_gzip name source)
  set(output ${PROJECT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(DEFMORPH_GZIPPED_${name} ${output} PARENT_SCOPE)
endfunction()

set(DEFMORPH_GZIPPED)
foreach(program ${DEFMORPH_PROGRAMS})
  defmorph_gzip(${program}.1 ${PROJECT_SOURCE_DIR}/docs/${program}.1)
  install(FILES ${DEFMORPH_GZIPPED_${program}.1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND DEFMORPH_GZIPPED ${DEFMORPH_GZIPPED_${program}.1})
endforeach()
defmorph_gzip(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
defmorph_gzip(README.md ${PROJECT_SOURCE_DIR}/README.md)
list(APPEND DEFMORPH_GZIPPED ${DEFMORPH_GZIPPED_changelog} ${DEFMORPH_GZIPPED_README.md})
set(DEFMORPH_GZIPPED_USER_DOCS)
foreach(document ${DEFMORPH_USER_DOCS})
  defmorph_gzip(${document} ${PROJECT_SOURCE_DIR}/docs/${document})
  list(APPEND DEFMORPH_GZIPPED_USER_DOCS ${DEFMORPH_GZIPPED_${document}})
endforeach()
list(APPEND DEFMORPH_GZIPPED ${DEFMORPH_GZIPPED_USER_DOCS})
add_custom_target(defmorph_installed_docs DEPENDS ${DEFMORPH_GZIPPED})
# Built with the programs, so that any build that has them can be installed
# or packaged whole.
foreach(program ${DEFMORPH_PROGRAMS})
  add_dependencies(${program} defmorph_installed_docs)
endforeach()

install(FILES
    ${DEFMORPH_GZIPPED_README.md}
    ${DEFMORPH_GZIPPED_changelog}
    ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${DEFMORPH_GZIPPED_USER_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# Packaging needs only the programs and their documents (`make package`
# builds them); without this, cpack would first build the tests and
# benchmarks too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME defmorph)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DEFMORPH maintainers <maintainers@defmorph.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is read off the binary's shared libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"convert Pelk .DEF configuration files to XOLT-PC 17.5
DEFMORPH reads a Pelk configuration definition file (a .DEF file) and
writes from it the configuration description file XOLT-PC.NEW of XOLT-PC
version 17.5 in the current directory, byte for byte in that version's
layout. It has no options and no settings: one source name in, one file
out. At a terminal it draws a small coloured text screen; in scripts it
writes plain lines and ends a failed run with exit status 255.
defmorph-batch converts every .DEF file under a tree, each in a folder of
its own, several at once, with a progress line, a summary of the failures,
a JSON Lines manifest of every source and of the values the conversion
rules changed, and a resume that skips what is already converted.")

# The override says why the programs are linked statically. It means
# something only to lintian, so a plain `cmake --install` leaves it out:
# only the package's staging install runs this script.
set(CPACK_DEFMORPH_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/install_overrides.cmake)

# A static program (not the sanitizer build's) carries the C library and the C++ runtime in it; Debian
# asks that its package name their source packages, at the versions linked
# (Built-Using). Each runtime archive the compiler links is traced to its
# package and that package's source.
set(CPACK_DEFMORPH_BUILT_USING)
find_program(DEFMORPH_DPKG_QUERY dpkg-query)
if(DEFMORPH_DPKG_QUERY AND DEFMORPH_HARDENED)
  set(built_using)
  foreach(archive libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${path}" path)
    execute_process(COMMAND ${DEFMORPH_DPKG_QUERY} -S ${path}
      OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(WARNING "No Debian package holds ${path}; Built-Using will not name it")
      continue()
    endif()
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    execute_process(COMMAND ${DEFMORPH_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})"
        ${owner}
      OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND built_using "${source}")
  endforeach()
  list(REMOVE_DUPLICATES built_using)
  list(JOIN built_using ", " CPACK_DEFMORPH_BUILT_USING)
endif()
# CPack writes no Built-Using of its own; this script adds it to the package.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/add_built_using.cmake)
set(CPACK_DEFMORPH_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/strip_comments.cmake)

include(CPack)
