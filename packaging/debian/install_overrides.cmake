# Run by cpack in its staging install of the Debian package (and never by
# `cmake --install`): the lintian override goes into the package only.
if("$ENV{DESTDIR}" STREQUAL "")
  message(FATAL_ERROR "install_overrides.cmake installs into a package's staging tree only")
endif()
file(INSTALL ${CPACK_DEFMORPH_LINTIAN_OVERRIDES}
  DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides
  RENAME defmorph)
