# The Windows archive: `make windows-package` ->
# build-windows/defmorph-<version>-win64.zip, one folder of that name with
#   <program>.exe      each program, stripped, with its version resource
#   README.md, LICENSE
#   docs/<document>    every document README names
# the text files with CR LF line ends (packaging/windows/windows_text.cmake).
# Made with every Windows build, so that its tests can unpack and run it.

# Each program's version resource names the product, its version and what
# the program does.
foreach(program ${DEFMORPH_PROGRAMS})
  set(DEFMORPH_RC_PROGRAM ${program})
  set(DEFMORPH_RC_DESCRIPTION "${DEFMORPH_DESCRIPTION_${program}}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in
    ${PROJECT_BINARY_DIR}/${program}_version.rc @ONLY)
  target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/${program}_version.rc)
endforeach()

set(DEFMORPH_WINDOWS_PACKAGE_NAME defmorph-${PROJECT_VERSION}-win64)
set(DEFMORPH_WINDOWS_PACKAGE ${PROJECT_BINARY_DIR}/${DEFMORPH_WINDOWS_PACKAGE_NAME}.zip)
set(stage ${PROJECT_BINARY_DIR}/windows-package)
set(folder ${stage}/${DEFMORPH_WINDOWS_PACKAGE_NAME})

# The build's programs keep their debug information; the archive's do not
# (about 3.3 MB of the 3.9 MB a program is).
set(strip_commands)
set(programs)
foreach(program ${DEFMORPH_PROGRAMS})
  list(APPEND strip_commands
    COMMAND ${CMAKE_STRIP} -o ${folder}/${program}.exe $<TARGET_FILE:${program}>)
  list(APPEND programs ${program})
endforeach()

# README tells its reader the archive holds the documents it names.
set(texts README.md LICENSE)
foreach(document ${DEFMORPH_USER_DOCS})
  list(APPEND texts docs/${document})
endforeach()
set(text_script ${PROJECT_SOURCE_DIR}/packaging/windows/windows_text.cmake)
set(text_commands)
set(text_sources)
foreach(text ${texts})
  list(APPEND text_commands COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/${text}
    -DTARGET=${folder}/${text} -P ${text_script})
  list(APPEND text_sources ${PROJECT_SOURCE_DIR}/${text})
endforeach()
# cmake's own zip writer: no zip program needed.
add_custom_command(OUTPUT ${DEFMORPH_WINDOWS_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${DEFMORPH_WINDOWS_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
  ${strip_commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/docs
  ${text_commands}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
    ${CMAKE_COMMAND} -E tar cf ${DEFMORPH_WINDOWS_PACKAGE} --format=zip
    ${DEFMORPH_WINDOWS_PACKAGE_NAME}
  DEPENDS ${programs} ${text_sources} ${text_script}
  COMMENT "Packing ${DEFMORPH_WINDOWS_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(windows_package ALL DEPENDS ${DEFMORPH_WINDOWS_PACKAGE})
