# What an installation holds beside the program, and the Debian package made
# of it: `make package` -> build/defmorph_<version>_<arch>.deb with
#   /usr/bin/defmorph
#   /usr/share/man/man1/defmorph.1.gz
#   /usr/share/doc/defmorph/{README.md,changelog.gz,copyright}
#   /usr/share/lintian/overrides/defmorph

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# Manual pages and changelogs are installed compressed, without a name or
# time stamp in the gzip header, so that the same sources give the same bytes.
function(defmorph_gzip name source)
  set(output ${PROJECT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(DEFMORPH_GZIPPED_${name} ${output} PARENT_SCOPE)
endfunction()

defmorph_gzip(defmorph.1 ${PROJECT_SOURCE_DIR}/docs/defmorph.1)
defmorph_gzip(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_target(defmorph_installed_docs
  DEPENDS ${DEFMORPH_GZIPPED_defmorph.1} ${DEFMORPH_GZIPPED_changelog})
# Built with the program, so that any build that has the program can be
# installed or packaged whole.
add_dependencies(defmorph defmorph_installed_docs)

install(FILES ${DEFMORPH_GZIPPED_defmorph.1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${DEFMORPH_GZIPPED_changelog}
    ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Says why the program is linked statically.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME defmorph)

# Packaging needs only the program and its documents (`make package` builds
# them); without this, cpack would first build the tests and benchmarks too.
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
writes plain lines and ends a failed run with exit status 255.")

include(CPack)
